// Reference map of the schema runtime: remembers which source object has
// already been copied into the buffer under construction, so that an object
// reached twice is copied once and referenced twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

// Position of an object in the buffer under construction; 0 means no object.
using flatcc_builder_ref_t = std::uint32_t;

struct flatcc_refmap_t {
    // An object is known by its address and its kind (the table type or the
    // vector element type it was copied as): one table read as two member
    // types is two different copies.
    struct Key {
        const void* src;
        std::uint32_t kind;
        bool operator==(const Key& other) const {
            return src == other.src && kind == other.kind;
        }
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::hash<const void*>()(key.src) ^ (std::size_t{key.kind} * 0x9E3779B97F4A7C15ULL);
        }
    };
    std::unordered_map<Key, flatcc_builder_ref_t, KeyHash> entries;
};

// Makes the map empty and ready for use.
void flatcc_refmap_init(flatcc_refmap_t* refmap);

// Forgets every entry and releases the map's storage.
void flatcc_refmap_clear(flatcc_refmap_t* refmap);

// Records (src, kind) -> ref, replacing an earlier entry for them. Returns
// ref, or 0 when nothing was stored (null map or source, ref 0, or no memory).
flatcc_builder_ref_t flatcc_refmap_insert(flatcc_refmap_t* refmap, const void* src,
                                          flatcc_builder_ref_t ref, std::uint32_t kind = 0);

// The reference recorded for (src, kind), or 0 when there is none.
flatcc_builder_ref_t flatcc_refmap_find(const flatcc_refmap_t* refmap, const void* src,
                                        std::uint32_t kind = 0);
