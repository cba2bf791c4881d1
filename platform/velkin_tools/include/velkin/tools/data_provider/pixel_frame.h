#pragma once

// The pixel storage of a camera image: format codes, geometry, codec
// information and the bytes themselves.

#include <cstdint>
#include <string>
#include <vector>

namespace velkin::tools::data_provider {

// First format code of a `PixelFrame`: the element type and channel count of
// uncompressed pixels. The value equals the index of the matching alternative
// of `ImageVariant` (see pixel_view.h). The three 16-bit groups differ only
// in how many of the 16 bits carry signal (16, 10 or 12).
enum class PixelFormat : std::uint8_t {
  U8C1 = 0,     // 8-bit grey
  U8C2 = 1,     // 8-bit, two channels
  U8C3 = 2,     // 8-bit RGB
  U8C4 = 3,     // 8-bit RGBA
  U16C1 = 4,    // 16-bit grey
  U10C1 = 5,    // 10 significant bits in 16
  U12C1 = 6,    // 12 significant bits in 16
  U16C2 = 7,
  U10C2 = 8,
  U12C2 = 9,
  U16C3 = 10,
  U10C3 = 11,
  U12C3 = 12,
  HalfC4 = 13,  // four 16-bit floats
  F32C1 = 14,   // 32-bit float (for example depth)
  F32C2 = 15,
  F32C3 = 16,
  F32C4 = 17,
  U64C1 = 18,   // 64-bit unsigned
};

// Second format code of a `PixelFrame`: how the bytes are encoded. Only
// `Raw` frames can be viewed as pixels; the others carry a compressed
// stream named by `codec_name`.
enum class PixelEncoding : std::uint8_t {
  Raw = 0,
  Jpeg = 1,
  Png = 2,
  Video = 3,
};

// Element size in bytes and channel count of a pixel format; {0, 0} for a
// code outside the table.
struct PixelLayout {
  std::size_t element_size = 0;
  std::size_t channels = 0;
};

inline PixelLayout pixelLayout(std::uint8_t format) {
  constexpr PixelLayout kLayouts[] = {
      {1, 1}, {1, 2}, {1, 3}, {1, 4},            // 8-bit
      {2, 1}, {2, 1}, {2, 1},                    // 16-bit, one channel
      {2, 2}, {2, 2}, {2, 2},                    // 16-bit, two channels
      {2, 3}, {2, 3}, {2, 3},                    // 16-bit, three channels
      {2, 4},                                    // half float RGBA
      {4, 1}, {4, 2}, {4, 3}, {4, 4},            // 32-bit float
      {8, 1},                                    // 64-bit
  };
  constexpr std::size_t kCount = sizeof(kLayouts) / sizeof(kLayouts[0]);
  return format < kCount ? kLayouts[format] : PixelLayout{};
}

struct PixelFrame {
  // Codec quality values above this one mean "not given".
  static constexpr std::uint8_t kMaxCodecQuality = 100;
  static constexpr std::uint8_t kNoCodecQuality = 255;

  std::uint8_t pixel_format = 0;  // a `PixelFormat` value
  std::uint8_t encoding = 0;      // a `PixelEncoding` value
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Bytes from the start of one row to the start of the next; 0 means rows
  // are packed (width * channels * element size).
  std::uint32_t stride = 0;
  // Row pitch of a second plane, for encodings that have one; 0 otherwise.
  std::uint32_t stride2 = 0;
  std::string codec_name;
  double key_frame_timestamp = 0.0;
  std::uint32_t key_frame_index = 0;
  // Stored codec quality; read it through `codecQuality()`.
  std::uint8_t codec_quality = kNoCodecQuality;
  std::vector<std::uint8_t> pixels;

  // The codec quality: the stored value when it is a percentage (0-100),
  // otherwise 255.
  std::uint8_t codecQuality() const {
    return codec_quality <= kMaxCodecQuality ? codec_quality : kNoCodecQuality;
  }

  // Row pitch in bytes of an uncompressed frame (the stored stride, or the
  // packed row size when none is stored).
  std::size_t rowPitch() const {
    if (stride != 0) {
      return stride;
    }
    const PixelLayout layout = pixelLayout(pixel_format);
    return std::size_t{width} * layout.channels * layout.element_size;
  }
};

}  // namespace velkin::tools::data_provider
