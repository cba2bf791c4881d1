/*
 * Implements the flatcc builder functions over a FlatBuffers C++ builder, which can hold only one
 * open table at a time. Each open table is staged in a TableFrame: table_add and table_add_offset
 * reserve zeroed, aligned slots in the frame's byte storage, and end_table checks and sizes the
 * staged fields before writing them as one FlatBuffers table. BuilderState tracks the nesting
 * level, the bytes staged across all open frames, and whether the buffer is open, finished or
 * broken. fits() bounds emitted plus staged bytes by max_size. Calls go start_buffer, then nested
 * start_table/add/end_table and create_vector, then end_buffer, after which the buffer is read
 * until reset or restart.
 */
#include "runtime/flatcc_builder.h"

#include <flatbuffers/flatbuffers.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace vantor::schema::runtime {
namespace {

// The format addresses a buffer with signed 32-bit offsets.
constexpr std::size_t kFormatMaxSize = FLATBUFFERS_MAX_BUFFER_SIZE;
// A vtable holds its own size, the table size and one 16-bit entry per id.
constexpr int kMaxFieldCount = (0xFFFF - 4) / 2;
// Upper bound on one field's size, in line with the 16-bit limit that end_table puts on a whole
// table's inline size.
constexpr std::size_t kMaxFieldSize = 0xFFFF;
// Largest alignment a field or vector may ask for. It is also the size and alignment of each
// staging block.
constexpr std::uint16_t kMaxAlign = 16;
constexpr std::size_t kRefSize = sizeof(flatcc_builder_ref_t);
// Alignment of every finished buffer: that of the largest scalar.
constexpr std::size_t kBufferAlign = sizeof(std::uint64_t);

// Zero is rejected explicitly, because 0 & (0 - 1) is also 0.
bool is_power_of_two(std::size_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Correct only for power-of-two align. For example, round_up(5, 4) gives (5 + 3) & ~3 = 8.
std::size_t round_up(std::size_t value, std::size_t align) {
    return (value + align - 1) & ~(align - 1);
}

// Bytes of padding that make an object of len bytes, written below pos in the
// downward-growing FlatBuffers buffer, end at an aligned position.
std::size_t padding_before(std::size_t pos, std::size_t len, std::size_t align) {
    // Because the buffer grows downward, padding depends on the size after the object. With pos
    // 10, len 4 and align 4, the padding is 2, and the object ends at 16.
    return flatbuffers::PaddingBytes(pos + len, align);
}

// Raw storage for staged field bytes, aligned for any field alignment.
struct alignas(kMaxAlign) StorageBlock {
    // Storage is kept in 16-byte aligned blocks rather than plain bytes, so any offset rounded to
    // a field's alignment is also aligned in memory.
    unsigned char bytes[kMaxAlign];
};

// at is the field's offset in the frame's staging bytes. reference marks a slot holding a
// flatcc_builder_ref_t that is later emitted with AddOffset rather than copied.
struct StagedField {
    std::uint16_t id;
    std::uint16_t align;
    std::uint32_t size;
    std::size_t at;
    bool reference;
};

// count is the number of ids the table allows, used is the bytes staged so far (padding included),
// and taken marks ids already reserved. order is scratch space for end_table. A frame is reused by
// every table opened at its depth and keeps its vectors' capacity.
struct TableFrame {
    int count = 0;
    std::size_t used = 0;
    std::vector<StagedField> fields;
    std::vector<StorageBlock> storage;
    std::vector<bool> taken;
    std::vector<std::size_t> order;

    // The pointer moves whenever storage is resized. This is why a slot address stays valid only
    // until the next reservation.
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(storage.data()); }
    const unsigned char* bytes() const {
        return reinterpret_cast<const unsigned char*>(storage.data());
    }
};

}  // namespace

class BuilderState {
public:
    flatbuffers::FlatBufferBuilder fbb;
    std::vector<TableFrame> frames;
    std::size_t level = 0;
    // Sum of used over all open frames. Staged bytes count against max_size even though they are
    // not yet in the buffer.
    std::size_t staged = 0;
    std::size_t max_size = kFormatMaxSize;
    bool open = false;
    bool finished = false;
    // Set when the FlatBuffers builder was left mid-object by a failed
    // allocation; nothing but a reset brings it back.
    bool broken = false;
    // Four identifier bytes plus a zero terminator, so data() can be handed to Finish.
    std::array<char, 5> identifier{};
    bool has_identifier = false;

    // Keeps the frames with their storage, the identifier and max_size. Only the buffer contents
    // and the build flags are reset.
    void drop_buffer() {
        fbb.Clear();
        level = 0;
        staged = 0;
        open = false;
        finished = false;
        broken = false;
    }

    bool can_build() const { return open && !broken; }

    // The test is split into two comparisons so that now + more can never overflow.
    bool fits(std::size_t more) const {
        const std::size_t now = static_cast<std::size_t>(fbb.GetSize()) + staged;
        return now <= max_size && more <= max_size - now;
    }

    // References are buffer sizes taken when an object was emitted. A valid one is therefore
    // non-zero and no larger than the current size.
    bool reference_is_valid(flatcc_builder_ref_t ref) const {
        return ref != 0 && ref <= fbb.GetSize();
    }

    TableFrame* top() { return level == 0 ? nullptr : &frames[level - 1]; }

    int start_table(int count);
    void* reserve(int id, std::size_t size, std::uint16_t align, bool reference);
    flatcc_builder_ref_t end_table();
    flatcc_builder_ref_t create_vector(const void* data, std::size_t count,
                                       std::size_t elem_size, std::uint16_t align,
                                       std::size_t max_count);
    flatcc_builder_ref_t end_buffer(flatcc_builder_ref_t root);
};

// On any failure, level is unchanged and no table is opened. The frame's storage is not cleared,
// because reserve zeroes each slot it hands out.
int BuilderState::start_table(int count) {
    if (!can_build() || count < 0 || count > kMaxFieldCount) {
        return -1;
    }
    try {
        if (frames.size() <= level) {
            frames.emplace_back();
        }
        TableFrame& frame = frames[level];
        frame.taken.assign(static_cast<std::size_t>(count), false);
        frame.fields.clear();
        frame.count = count;
        frame.used = 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    ++level;
    return 0;
}

void* BuilderState::reserve(int id, std::size_t size, std::uint16_t align, bool reference) {
    TableFrame* const frame = top();
    if (!can_build() || frame == nullptr || id < 0 || id >= frame->count ||
        frame->taken[static_cast<std::size_t>(id)] || size == 0 || size > kMaxFieldSize ||
        !is_power_of_two(align) || align > kMaxAlign) {
        return nullptr;
    }
    // Example: with used 5 and align 4, at is 8; a 4-byte field ends at 12, so 7 bytes (padding
    // included) are added to staged.
    const std::size_t at = round_up(frame->used, align);
    const std::size_t end = at + size;
    if (!fits(end - frame->used)) {
        return nullptr;
    }
    try {
        const std::size_t blocks = (end + kMaxAlign - 1) / kMaxAlign;
        if (frame->storage.size() < blocks) {
            // The storage at least doubles, so a run of small reservations does not reallocate
            // each time.
            frame->storage.resize(std::max(blocks, frame->storage.size() * 2));
        }
        frame->fields.push_back(StagedField{static_cast<std::uint16_t>(id), align,
                                            static_cast<std::uint32_t>(size), at, reference});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // State changes only after every allocation has succeeded, so a failed reservation leaves the
    // frame untouched.
    frame->taken[static_cast<std::size_t>(id)] = true;
    staged += end - frame->used;
    frame->used = end;
    unsigned char* const slot = frame->bytes() + at;
    std::memset(slot, 0, size);
    return slot;
}

flatcc_builder_ref_t BuilderState::end_table() {
    TableFrame* const frame = top();
    if (!can_build() || frame == nullptr) {
        return 0;
    }
    // Fields are written largest alignment first, so that little padding is
    // needed; fields of one alignment keep the order they were added in.
    try {
        // On failure the table stays open and the builder stays usable, because nothing has been
        // emitted yet.
        frame->order.resize(frame->fields.size());
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (std::size_t i = 0; i < frame->order.size(); ++i) {
        frame->order[i] = i;
    }
    std::stable_sort(frame->order.begin(), frame->order.end(),
                     [frame](std::size_t a, std::size_t b) {
                         return frame->fields[a].align > frame->fields[b].align;
                     });

    // Check every reference and work out the table's inline size exactly as
    // the FlatBuffers builder will lay it out, before anything is emitted.
    const std::size_t start = fbb.GetSize();
    // pos simulates the buffer size as PreAlign and PushBytes would leave it.
    std::size_t pos = start;
    int highest_id = -1;
    for (const std::size_t index : frame->order) {
        const StagedField& field = frame->fields[index];
        if (field.reference) {
            flatcc_builder_ref_t ref = 0;
            std::memcpy(&ref, frame->bytes() + field.at, kRefSize);
            // An unset or foreign reference fails before emission. The table then stays open, with
            // level unchanged.
            if (!reference_is_valid(ref)) {
                return 0;
            }
        }
        pos += padding_before(pos, field.size, field.align) + field.size;
        highest_id = std::max(highest_id, static_cast<int>(field.id));
    }
    // Space for the signed offset to the vtable, which EndTable writes last.
    pos += padding_before(pos, sizeof(flatbuffers::soffset_t), sizeof(flatbuffers::soffset_t)) +
           sizeof(flatbuffers::soffset_t);
    if (pos - start >= 0x10000) {
        return 0;
    }
    // FieldIndexToOffset(n) is 4 + 2n. For example, a highest id of 2 gives a 10-byte vtable, and
    // a table with no fields gives 4 bytes.
    const std::size_t vtable_size =
        flatbuffers::FieldIndexToOffset(static_cast<flatbuffers::voffset_t>(highest_id + 1));
    const std::size_t frame_bytes = frame->used;
    // The table's bytes move from the staging area into the buffer.
    if (!fits(pos - start + vtable_size > frame_bytes ? pos - start + vtable_size - frame_bytes
                                                       : 0)) {
        return 0;
    }

    flatcc_builder_ref_t ref = 0;
    try {
        const flatbuffers::uoffset_t table_start = fbb.StartTable();
        for (const std::size_t index : frame->order) {
            const StagedField& field = frame->fields[index];
            const auto voffset =
                flatbuffers::FieldIndexToOffset(static_cast<flatbuffers::voffset_t>(field.id));
            const unsigned char* const bytes = frame->bytes() + field.at;
            if (field.reference) {
                flatcc_builder_ref_t target = 0;
                std::memcpy(&target, bytes, kRefSize);
                fbb.AddOffset(voffset, flatbuffers::Offset<void>(target));
            } else {
                // Each plain field is copied as raw bytes. TrackField then records its position
                // for the vtable that EndTable writes.
                fbb.PreAlign(field.size, field.align);
                fbb.PushBytes(bytes, field.size);
                fbb.TrackField(voffset, fbb.GetSize());
            }
        }
        ref = fbb.EndTable(table_start);
    } catch (const std::bad_alloc&) {
        // A throw here leaves the FlatBuffers builder inside StartTable, so it cannot be used
        // again until a reset.
        broken = true;
        return 0;
    }
    // The table's staging bytes are released and its frame is popped only after a successful emit.
    staged -= frame_bytes;
    --level;
    return ref;
}

flatcc_builder_ref_t BuilderState::create_vector(const void* data, std::size_t count,
                                                 std::size_t elem_size, std::uint16_t align,
                                                 std::size_t max_count) {
    // The last test keeps count * elem_size below the format limit, so the product cannot
    // overflow.
    if (!can_build() || elem_size == 0 || !is_power_of_two(align) || align > kMaxAlign ||
        elem_size % align != 0 || count > max_count || (data == nullptr && count != 0) ||
        count >= kFormatMaxSize / elem_size) {
        return 0;
    }
    const std::size_t bytes = count * elem_size;
    // Room for the data, worst-case alignment padding, and the length prefix with some slack.
    if (!fits(bytes + align + 2 * kRefSize)) {
        return 0;
    }
    try {
        // StartVector takes a count and an element size that together give the
        // byte length and the alignment; an element of 6 bytes aligned to 1 is
        // handed over as 6 * count single bytes.
        fbb.StartVector(bytes / align, align);
        if (bytes != 0) {
            fbb.PushBytes(static_cast<const std::uint8_t*>(data), bytes);
        }
        // The length prefix holds count, the number of elements, not the byte count passed to
        // StartVector.
        return fbb.EndVector(count);
    } catch (const std::bad_alloc&) {
        broken = true;
        return 0;
    }
}

flatcc_builder_ref_t BuilderState::end_buffer(flatcc_builder_ref_t root) {
    // Every table must be closed. The root must be a reference made in this buffer.
    if (!can_build() || level != 0 || !reference_is_valid(root) ||
        !fits(2 * kRefSize + kMaxAlign + (has_identifier ? 4 : 0))) {
        return 0;
    }
    try {
        // A finished buffer is aligned for its largest scalar whatever fields
        // it holds, so that it verifies and reads where the builder keeps it.
        fbb.TrackMinAlign(kBufferAlign);
        fbb.Finish(flatbuffers::Offset<void>(root),
                   has_identifier ? identifier.data() : nullptr);
    } catch (const std::bad_alloc&) {
        broken = true;
        return 0;
    }
    // Once open is cleared, further table or vector calls fail until start_buffer runs again.
    open = false;
    finished = true;
    // The finished size is non-zero, so it also serves as the success value.
    return fbb.GetSize();
}

}  // namespace vantor::schema::runtime

using vantor::schema::runtime::BuilderState;

flatcc_builder_t::flatcc_builder_t() = default;
flatcc_builder_t::~flatcc_builder_t() = default;

// Any earlier state is replaced. An attached reference map is only detached, not touched.
int flatcc_builder_init(flatcc_builder_t* builder) {
    if (builder == nullptr) {
        return -1;
    }
    try {
        builder->state = std::make_unique<BuilderState>();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    builder->refmap = nullptr;
    return 0;
}

void flatcc_builder_clear(flatcc_builder_t* builder) {
    if (builder != nullptr) {
        builder->state.reset();
        builder->refmap = nullptr;
    }
}

// open is cleared, so a new start_buffer is needed before building.
int flatcc_builder_reset(flatcc_builder_t* builder) {
    if (builder == nullptr || !builder->state) {
        return -1;
    }
    builder->state->drop_buffer();
    return 0;
}

int flatcc_builder_start_buffer(flatcc_builder_t* builder, const char* identifier,
                                std::uint16_t block_align, int flags) {
    // Only an open buffer blocks a restart. A finished one may be replaced directly.
    if (builder == nullptr || !builder->state || builder->state->open || flags != 0 ||
        (block_align != 0 && (block_align & (block_align - 1)) != 0)) {
        return -1;
    }
    BuilderState& state = *builder->state;
    std::array<char, 5> id{};
    bool has_identifier = false;
    if (identifier != nullptr) {
        const auto nonzero = std::count_if(identifier, identifier + 4,
                                           [](char c) { return c != '\0'; });
        if (nonzero != 0 && nonzero != 4) {
            return -1;
        }
        has_identifier = nonzero == 4;
        // All four bytes are copied even when all are zero, and id[4] stays zero as the
        // terminator.
        std::copy(identifier, identifier + 4, id.begin());
    }
    // This discards any previously finished buffer, invalidating pointers from get_direct_buffer.
    state.drop_buffer();
    state.identifier = id;
    state.has_identifier = has_identifier;
    state.open = true;
    return 0;
}

flatcc_builder_ref_t flatcc_builder_end_buffer(flatcc_builder_t* builder,
                                               flatcc_builder_ref_t root) {
    if (builder == nullptr || !builder->state) {
        return 0;
    }
    return builder->state->end_buffer(root);
}

int flatcc_builder_start_table(flatcc_builder_t* builder, int count) {
    if (builder == nullptr || !builder->state) {
        return -1;
    }
    return builder->state->start_table(count);
}

flatcc_builder_ref_t flatcc_builder_end_table(flatcc_builder_t* builder) {
    if (builder == nullptr || !builder->state) {
        return 0;
    }
    return builder->state->end_table();
}

void* flatcc_builder_table_add(flatcc_builder_t* builder, int id, std::size_t size,
                               std::uint16_t align) {
    if (builder == nullptr || !builder->state) {
        return nullptr;
    }
    return builder->state->reserve(id, size, align, false);
}

void* flatcc_builder_table_add_copy(flatcc_builder_t* builder, int id, const void* data,
                                    std::size_t size, std::uint16_t align) {
    // A null data pointer fails before any slot is reserved, so the id stays free.
    if (data == nullptr) {
        return nullptr;
    }
    void* const slot = flatcc_builder_table_add(builder, id, size, align);
    if (slot != nullptr) {
        std::memcpy(slot, data, size);
    }
    return slot;
}

flatcc_builder_ref_t* flatcc_builder_table_add_offset(flatcc_builder_t* builder, int id) {
    if (builder == nullptr || !builder->state) {
        return nullptr;
    }
    return static_cast<flatcc_builder_ref_t*>(
        builder->state->reserve(id, sizeof(flatcc_builder_ref_t), alignof(flatcc_builder_ref_t), true));
}

flatcc_builder_ref_t flatcc_builder_create_vector(flatcc_builder_t* builder, const void* data,
                                                  std::size_t count, std::size_t elem_size,
                                                  std::uint16_t align, std::size_t max_count) {
    if (builder == nullptr || !builder->state) {
        return 0;
    }
    return builder->state->create_vector(data, count, elem_size, align, max_count);
}

// The map is only stored and returned; none of the builder functions here read it.
flatcc_refmap_t* flatcc_builder_set_refmap(flatcc_builder_t* builder, flatcc_refmap_t* refmap) {
    if (builder == nullptr) {
        return nullptr;
    }
    flatcc_refmap_t* const previous = builder->refmap;
    builder->refmap = refmap;
    return previous;
}

flatcc_refmap_t* flatcc_builder_get_refmap(const flatcc_builder_t* builder) {
    return builder == nullptr ? nullptr : builder->refmap;
}

int flatcc_builder_get_level(const flatcc_builder_t* builder) {
    if (builder == nullptr || !builder->state) {
        return 0;
    }
    return static_cast<int>(builder->state->level);
}

std::size_t flatcc_builder_get_buffer_size(const flatcc_builder_t* builder) {
    if (builder == nullptr || !builder->state) {
        return 0;
    }
    return builder->state->fbb.GetSize();
}

const void* flatcc_builder_get_direct_buffer(const flatcc_builder_t* builder,
                                             std::size_t* size_out) {
    // The buffer is returned only after a successful end_buffer and until the next reset or start.
    if (builder == nullptr || !builder->state || !builder->state->finished) {
        if (size_out != nullptr) {
            *size_out = 0;
        }
        return nullptr;
    }
    const BuilderState& state = *builder->state;
    if (size_out != nullptr) {
        *size_out = state.fbb.GetSize();
    }
    return state.fbb.GetBufferPointer();
}

void* flatcc_builder_copy_buffer(const flatcc_builder_t* builder, void* dst, std::size_t size) {
    std::size_t buffer_size = 0;
    const void* const buffer = flatcc_builder_get_direct_buffer(builder, &buffer_size);
    // When size is too small, nothing is copied and dst is left unchanged.
    if (buffer == nullptr || dst == nullptr || size < buffer_size) {
        return nullptr;
    }
    std::memcpy(dst, buffer, buffer_size);
    return dst;
}

// Setting a limit below the bytes already used makes every later growth fail, since fits requires
// the current total to be within max_size.
int flatcc_builder_set_max_buffer_size(flatcc_builder_t* builder, std::size_t size) {
    if (builder == nullptr || !builder->state ||
        size > vantor::schema::runtime::kFormatMaxSize) {
        return -1;
    }
    builder->state->max_size = size;
    return 0;
}
