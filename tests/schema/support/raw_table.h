// Writes one table by hand, vtable and all, so that tests can make buffers
// that no builder makes: short vtables, stray entries, misplaced fields.
//
// Layout: root offset at 0, the vtable at 4, the table at the next multiple
// of 8, then whatever objects are appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "schema_buffers.h"

namespace vantor::schema::testing {

class RawTable {
public:
    // entries: the vtable entry of each id from 0; table_size: the table's
    // inline size including its 4-byte vtable offset.
    RawTable(std::vector<std::uint16_t> entries, std::uint16_t table_size)
        : entries_(std::move(entries)), table_size_(table_size) {
        vtable_size_ = static_cast<std::uint16_t>(4 + 2 * entries_.size());
        table_at_ = (4 + vtable_size_ + 7) / 8 * 8;
        bytes_.assign(table_at_ + table_size_, 0);
    }

    // Overrides the vtable size written at the start of the vtable.
    void set_vtable_size(std::uint16_t size) { vtable_size_override_ = size; }

    // Overrides the table size written in the vtable; the bytes laid out
    // stay those of the size given to the constructor.
    void set_stored_table_size(std::uint16_t size) { table_size_override_ = size; }

    std::size_t table_position() const { return table_at_; }

    // Writes a little-endian value at an offset inside the table.
    template <typename T>
    void put(std::size_t table_offset, T value) {
        write(table_at_ + table_offset, value);
    }

    // Appends bytes aligned to align after everything written so far and
    // returns their position in the buffer.
    std::size_t append(std::initializer_list<std::uint8_t> bytes, std::size_t align) {
        return append(std::vector<std::uint8_t>(bytes), align);
    }
    std::size_t append(const std::vector<std::uint8_t>& bytes, std::size_t align) {
        std::size_t at = (bytes_.size() + align - 1) / align * align;
        bytes_.resize(at + bytes.size(), 0);
        if (!bytes.empty()) {
            std::memcpy(bytes_.data() + at, bytes.data(), bytes.size());
        }
        return at;
    }

    // Stores at table_offset an unsigned offset to the buffer position target.
    void put_offset(std::size_t table_offset, std::size_t target) {
        const std::size_t at = table_at_ + table_offset;
        write(at, static_cast<std::uint32_t>(target - at));
    }

    AlignedBuffer finish() const {
        std::vector<std::uint8_t> out = bytes_;
        write_into(out, 0, static_cast<std::uint32_t>(table_at_));
        write_into(out, 4, vtable_size_override_ != 0 ? vtable_size_override_ : vtable_size_);
        write_into(out, 6, table_size_override_ != 0 ? table_size_override_ : table_size_);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            write_into(out, 8 + 2 * i, entries_[i]);
        }
        write_into(out, table_at_, static_cast<std::int32_t>(table_at_ - 4));
        // Room after the last object, so that nothing ends exactly at the end.
        out.resize(out.size() + 8, 0);
        return AlignedBuffer(out.data(), out.size());
    }

private:
    template <typename T>
    void write(std::size_t at, T value) {
        write_into(bytes_, at, value);
    }
    template <typename T>
    static void write_into(std::vector<std::uint8_t>& out, std::size_t at, T value) {
        if (out.size() < at + sizeof(T)) {
            out.resize(at + sizeof(T), 0);
        }
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            out[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
        }
    }

    std::vector<std::uint16_t> entries_;
    std::uint16_t table_size_;
    std::uint16_t vtable_size_ = 0;
    std::uint16_t vtable_size_override_ = 0;
    std::uint16_t table_size_override_ = 0;
    std::size_t table_at_ = 0;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace vantor::schema::testing
