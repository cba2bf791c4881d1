#pragma once

// Byte layout of device messages on the wire and in recording files. One frame
// is, little-endian: message-type code (u16), capture timestamp in ns (i64),
// payload length (u32), payload bytes. An HTTP request body is a sequence of
// frames.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zendel/message.h"

namespace vandra::transports {

inline constexpr std::size_t kFrameHeaderSize = 2 + 8 + 4;

std::size_t frameSize(const zendel::SharedMessage& message);
void appendFrame(std::string& out, const zendel::SharedMessage& message);

// Decodes a whole sequence of frames. Empty when any frame is cut short or the
// bytes do not end on a frame boundary: a malformed body yields nothing at all.
std::optional<std::vector<zendel::SharedMessage>> decodeFrames(const char* data, std::size_t size);

// As decodeFrames, but the payloads are views into `bytes` (no copies); each
// message shares ownership of it.
std::optional<std::vector<zendel::SharedMessage>> decodeFramesShared(std::shared_ptr<const std::string> bytes);

// The number of frames in `size` bytes, or empty when they are not a whole
// sequence of frames. Allocates nothing.
std::optional<std::size_t> countFrames(const char* data, std::size_t size);

// The frame at `offset` of a body that countFrames accepted, its payload a
// view into `bytes`; `offset` moves to the next frame. One message at a time,
// so decoding a body of many tiny frames never holds them all at once.
zendel::SharedMessage takeFrameShared(const std::shared_ptr<const std::string>& bytes, std::size_t& offset);

// As above, for frames at `data` in bytes that `owner` keeps alive.
zendel::SharedMessage takeFrameShared(std::shared_ptr<const void> owner, const char* data, std::size_t& offset);

// Decodes exactly one frame filling the whole range.
std::optional<zendel::SharedMessage> decodeSingleFrame(const char* data, std::size_t size);

// Little-endian helpers shared by the transports' own formats.
void putU16(std::string& out, std::uint16_t v);
void putU32(std::string& out, std::uint32_t v);
void putI64(std::string& out, std::int64_t v);
// Inline: a body's frames are walked twice per request, a few loads each.
inline std::uint16_t getU16(const char* p) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t getU32(const char* p) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(p);
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = (v << 8) | b[i];
  }
  return v;
}

inline std::int64_t getI64(const char* p) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(p);
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) {
    v = (v << 8) | b[i];
  }
  return static_cast<std::int64_t>(v);
}

}  // namespace vandra::transports
