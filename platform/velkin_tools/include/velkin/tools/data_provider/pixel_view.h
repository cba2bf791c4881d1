#pragma once

// Non-owning views over the pixels of an uncompressed image, and the tagged
// union of all view types that `ImageData::imageVariant()` returns.

#include <cstdint>
#include <variant>

#include <Eigen/Core>

namespace velkin::tools::data_provider {

// A strided view of `height` rows of `width` pixels, each pixel `Channels`
// consecutive elements of type `T`. `SignificantBits` tells apart view types
// with the same element type whose values use fewer bits (10- and 12-bit
// sensor data stored in 16-bit elements). The view does not own the pixels.
template <typename T, int Channels, int SignificantBits = int(sizeof(T) * 8)>
class PixelView {
 public:
  using Element = T;
  static constexpr int kChannels = Channels;
  static constexpr int kSignificantBits = SignificantBits;

  PixelView() = default;
  PixelView(std::uint64_t pitch, T* data, std::uint64_t width, std::uint64_t height)
      : pitch_(pitch), data_(data), width_(width), height_(height) {}

  // Bytes from the start of one row to the start of the next.
  std::uint64_t pitch() const { return pitch_; }
  // First element of the first row.
  T* data() const { return data_; }
  // Pixels per row.
  std::uint64_t width() const { return width_; }
  // Number of rows.
  std::uint64_t height() const { return height_; }

  // First element of row `y`.
  T* row(std::uint64_t y) const {
    return reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(data_) + y * pitch_);
  }
  // Channel `c` of the pixel at column `x`, row `y`.
  T& at(std::uint64_t x, std::uint64_t y, int c = 0) const {
    return row(y)[x * Channels + c];
  }

 private:
  std::uint64_t pitch_ = 0;
  T* data_ = nullptr;
  std::uint64_t width_ = 0;
  std::uint64_t height_ = 0;
};

// The alternatives in the order of `PixelFormat` (pixel_frame.h).
using ImageU8C1 = PixelView<std::uint8_t, 1>;
using ImageU8C2 = PixelView<std::uint8_t, 2>;
using ImageU8C3 = PixelView<std::uint8_t, 3>;
using ImageU8C4 = PixelView<std::uint8_t, 4>;
using ImageU16C1 = PixelView<std::uint16_t, 1>;
using ImageU10C1 = PixelView<std::uint16_t, 1, 10>;
using ImageU12C1 = PixelView<std::uint16_t, 1, 12>;
using ImageU16C2 = PixelView<std::uint16_t, 2>;
using ImageU10C2 = PixelView<std::uint16_t, 2, 10>;
using ImageU12C2 = PixelView<std::uint16_t, 2, 12>;
using ImageU16C3 = PixelView<std::uint16_t, 3>;
using ImageU10C3 = PixelView<std::uint16_t, 3, 10>;
using ImageU12C3 = PixelView<std::uint16_t, 3, 12>;
using ImageHalfC4 = PixelView<Eigen::half, 4>;
using ImageF32C1 = PixelView<float, 1>;
using ImageF32C2 = PixelView<float, 2>;
using ImageF32C3 = PixelView<float, 3>;
using ImageF32C4 = PixelView<float, 4>;
using ImageU64C1 = PixelView<std::uint64_t, 1>;

using ImageVariant = std::variant<ImageU8C1, ImageU8C2, ImageU8C3, ImageU8C4, ImageU16C1,
                                  ImageU10C1, ImageU12C1, ImageU16C2, ImageU10C2, ImageU12C2,
                                  ImageU16C3, ImageU10C3, ImageU12C3, ImageHalfC4, ImageF32C1,
                                  ImageF32C2, ImageF32C3, ImageF32C4, ImageU64C1>;

static_assert(std::variant_size_v<ImageVariant> == 19);

}  // namespace velkin::tools::data_provider
