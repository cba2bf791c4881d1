// Reference map of the schema runtime: remembers which source object has
// already been copied into the buffer under construction, so that an object
// reached twice is copied once and referenced twice.
#pragma once

#include <cstdint>
#include <unordered_map>

// Position of an object in the buffer under construction; 0 means no object.
using flatcc_builder_ref_t = std::uint32_t;

struct flatcc_refmap_t {
    std::unordered_map<const void*, flatcc_builder_ref_t> entries;
};

// Makes the map empty and ready for use.
void flatcc_refmap_init(flatcc_refmap_t* refmap);

// Forgets every entry and releases the map's storage.
void flatcc_refmap_clear(flatcc_refmap_t* refmap);

// Records src -> ref, replacing an earlier entry for src. Returns ref, or 0
// when nothing was stored (null map or source, ref 0, or no memory).
flatcc_builder_ref_t flatcc_refmap_insert(flatcc_refmap_t* refmap, const void* src,
                                          flatcc_builder_ref_t ref);

// The reference recorded for src, or 0 when there is none.
flatcc_builder_ref_t flatcc_refmap_find(const flatcc_refmap_t* refmap, const void* src);
