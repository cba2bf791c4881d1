/*
 * Implements the reference map's calls over its unordered_map; 0 stands for "no reference" and
 * also for every refused or failed call, so callers cannot tell a miss from a failure.
 */
#include "runtime/flatcc_refmap.h"

#include <new>

void flatcc_refmap_init(flatcc_refmap_t* refmap) {
    if (refmap != nullptr) {
        refmap->entries.clear();
    }
}

void flatcc_refmap_clear(flatcc_refmap_t* refmap) {
    if (refmap != nullptr) {
        // clear() would keep the bucket array, but swapping with a fresh empty map hands all
        // storage to a temporary that is destroyed at the end of this statement.
        decltype(refmap->entries)().swap(refmap->entries);
    }
}

flatcc_builder_ref_t flatcc_refmap_insert(flatcc_refmap_t* refmap, const void* src,
                                          flatcc_builder_ref_t ref, std::uint32_t kind) {
    if (refmap == nullptr || src == nullptr || ref == 0) {
        return 0;
    }
    try {
        // operator[] replaces any earlier ref for the same pair; if allocating a node or rehashing
        // throws, the call returns 0.
        refmap->entries[flatcc_refmap_t::Key{src, kind}] = ref;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return ref;
}

flatcc_builder_ref_t flatcc_refmap_find(const flatcc_refmap_t* refmap, const void* src,
                                        std::uint32_t kind) {
    if (refmap == nullptr || src == nullptr) {
        return 0;
    }
    const auto found = refmap->entries.find(flatcc_refmap_t::Key{src, kind});
    return found == refmap->entries.end() ? 0 : found->second;
}
