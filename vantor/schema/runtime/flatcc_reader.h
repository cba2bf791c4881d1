// Field lookup shared by the generated field readers. Readers trust the
// buffer: it was accepted by the verifiers or built by this system, so no
// bounds are checked here. Multi-byte values are read little-endian and
// through byte copies, so no alignment is assumed either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantor::schema::runtime {

template <typename T>
inline T load_le(const std::uint8_t* p) noexcept {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, p, sizeof(T));
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return static_cast<T>(value);
}

// The address of field id inside table, or null when the field is absent:
// its vtable entry is 0 or lies beyond the vtable.
inline const std::uint8_t* field_address(const void* table, unsigned id) noexcept {
    const auto* const t = static_cast<const std::uint8_t*>(table);
    const std::uint8_t* const vtable = t - load_le<std::int32_t>(t);
    const std::uint16_t vsize = load_le<std::uint16_t>(vtable);
    if (vsize < 2 * (static_cast<std::size_t>(id) + 3)) {
        return nullptr;
    }
    const std::uint16_t entry = load_le<std::uint16_t>(vtable + 2 * (id + 2));
    return entry == 0 ? nullptr : t + entry;
}

// The object that the offset stored in field id refers to, or null.
inline const std::uint8_t* referenced(const void* table, unsigned id) noexcept {
    const std::uint8_t* const field = field_address(table, id);
    return field == nullptr ? nullptr : field + load_le<std::uint32_t>(field);
}

// The first element of the vector in field id, or null.
inline const std::uint8_t* vector_elements(const void* table, unsigned id) noexcept {
    const std::uint8_t* const vector = referenced(table, id);
    return vector == nullptr ? nullptr : vector + sizeof(std::uint32_t);
}

// The byte stored in field id, or 0 when it is absent.
inline std::uint8_t byte_field(const void* table, unsigned id) noexcept {
    const std::uint8_t* const field = field_address(table, id);
    return field == nullptr ? 0 : *field;
}

// The element count of a vector given by its first element; 0 for null.
inline std::size_t vector_length(const void* elements) noexcept {
    if (elements == nullptr) {
        return 0;
    }
    return load_le<std::uint32_t>(static_cast<const std::uint8_t*>(elements) -
                                  sizeof(std::uint32_t));
}

}  // namespace vantor::schema::runtime
