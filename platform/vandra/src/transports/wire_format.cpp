/*
 * Encodes device messages into the little-endian frame layout and decodes bodies of frames back,
 * either copying payloads or sharing the received bytes. Encoding writes the header fields with
 * the put helpers, then the payload. decodeFrames and decodeSingleFrame check each header and
 * length as they go through readFrame. decodeFramesShared first lets countFrames prove the whole
 * body well formed, because takeFrameShared reads headers and slices payloads without any bounds
 * checks.
 */
#include "transports/wire_format.h"

#include <cstring>
#include <utility>

namespace vandra::transports {

// Low byte first: 0x1234 appends 0x34, then 0x12.
void putU16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFFU));
  out.push_back(static_cast<char>((v >> 8) & 0xFFU));
}

void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFU));
  }
}

// The cast to unsigned keeps the two's-complement bits, so -1 is written as eight 0xFF bytes.
void putI64(std::string& out, std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>((u >> (8 * i)) & 0xFFU));
  }
}

// A missing payload counts as zero bytes; a 100-byte payload gives 14 + 100 = 114.
std::size_t frameSize(const zendel::SharedMessage& message) {
  return kFrameHeaderSize + (message.payload ? message.payload->size() : 0);
}

void appendFrame(std::string& out, const zendel::SharedMessage& message) {
  // A null payload is written as a frame with length zero and no payload bytes.
  const zendel::ByteView view = message.payload ? message.payload->view() : zendel::ByteView{};
  // Field order: id at offset 0, timestamp at 2, length at 10, which is where readFrame and
  // countFrames look.
  putU16(out, message.id);
  putI64(out, message.timestampNs);
  putU32(out, static_cast<std::uint32_t>(view.size));
  if (view.size > 0) {
    out.append(reinterpret_cast<const char*>(view.data), static_cast<std::size_t>(view.size));
  }
}

namespace {

// Payload that is a slice of shared bytes (a received request body).
class SliceBuffer final : public zendel::IBuffer {
 public:
  // owner keeps the bytes alive for as long as this buffer exists; data points into them.
  SliceBuffer(std::shared_ptr<const void> owner, const char* data, std::size_t size)
      : owner_(std::move(owner)), data_(reinterpret_cast<const std::uint8_t*>(data)), size_(size) {}

  zendel::ByteView view() const override {
    if (size_ == 0) {
      return zendel::ByteView{};
    }
    return zendel::ByteView{size_, data_};
  }

 private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_;
  std::size_t size_;
};

// Reads one frame at data[pos]; advances pos. Empty when the frame is cut short.
std::optional<zendel::SharedMessage> readFrame(const char* data, std::size_t size, std::size_t& pos) {
  // Requires pos <= size, so the subtraction cannot wrap; both callers start at 0 or stop once pos
  // reaches size.
  if (size - pos < kFrameHeaderSize) {
    return std::nullopt;
  }
  const char* p = data + pos;
  const std::uint16_t id = getU16(p);
  const std::int64_t timestamp = getI64(p + 2);
  const std::uint32_t length = getU32(p + 10);
  // Comparing the remaining bytes with length, instead of adding pos + length, cannot overflow.
  // With size 20 and pos 0, 6 bytes follow the header, so a length of 10 returns empty.
  if (size - pos - kFrameHeaderSize < length) {
    return std::nullopt;
  }
  const auto* first = reinterpret_cast<const std::uint8_t*>(p + kFrameHeaderSize);
  pos += kFrameHeaderSize + length;
  // The payload is copied into its own vector, so the message does not depend on data afterwards.
  return zendel::SharedMessage(id, std::vector<std::uint8_t>(first, first + length), timestamp);
}

}  // namespace

std::optional<std::vector<zendel::SharedMessage>> decodeFrames(const char* data, std::size_t size) {
  std::vector<zendel::SharedMessage> messages;
  std::size_t pos = 0;
  // Empty input gives an empty vector, not an empty optional.
  while (pos < size) {
    auto message = readFrame(data, size, pos);
    // One short frame discards everything decoded before it.
    if (!message) {
      return std::nullopt;
    }
    messages.push_back(std::move(*message));
  }
  return messages;
}

std::optional<std::size_t> countFrames(const char* data, std::size_t size) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < size) {
    if (size - pos < kFrameHeaderSize) {
      return std::nullopt;
    }
    const std::uint32_t length = getU32(data + pos + 10);
    if (size - pos - kFrameHeaderSize < length) {
      return std::nullopt;
    }
    pos += kFrameHeaderSize + length;
    ++count;
  }
  return count;
}

// No checks here: the caller must pass an offset inside a body that countFrames accepted.
zendel::SharedMessage takeFrameShared(std::shared_ptr<const void> owner, const char* data, std::size_t& offset) {
  const char* const p = data + offset;
  const std::uint32_t length = getU32(p + 10);
  zendel::SharedMessage message(getU16(p), std::make_shared<SliceBuffer>(std::move(owner), p + kFrameHeaderSize, length),
                                getI64(p + 2));
  offset += kFrameHeaderSize + length;
  return message;
}

zendel::SharedMessage takeFrameShared(const std::shared_ptr<const std::string>& bytes, std::size_t& offset) {
  // The string's shared_ptr converts to shared_ptr<const void>, so the string lives as long as any
  // message slicing it.
  return takeFrameShared(bytes, bytes->data(), offset);
}

std::optional<std::vector<zendel::SharedMessage>> decodeFramesShared(std::shared_ptr<const std::string> bytes) {
  const auto count = countFrames(bytes->data(), bytes->size());
  if (!count) {
    return std::nullopt;
  }
  std::vector<zendel::SharedMessage> messages;
  // The exact count lets the vector fill without reallocating.
  messages.reserve(*count);
  std::size_t offset = 0;
  // The loop ends exactly at size, because countFrames showed the frames end on that boundary.
  while (offset < bytes->size()) {
    messages.push_back(takeFrameShared(bytes, offset));
  }
  return messages;
}

std::optional<zendel::SharedMessage> decodeSingleFrame(const char* data, std::size_t size) {
  std::size_t pos = 0;
  auto message = readFrame(data, size, pos);
  // Trailing bytes after the one frame reject the whole range.
  if (!message || pos != size) {
    return std::nullopt;
  }
  return message;
}

}  // namespace vandra::transports
