// The typed pixel view of an image's frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include <velkin/tools/data_provider/image_data.h>

namespace velkin::tools::data_provider {
namespace {

template <std::size_t Index>
std::optional<ImageVariant> viewAs(PixelFrame& frame, std::uint64_t pitch) {
  using View = std::variant_alternative_t<Index, ImageVariant>;
  using Element = typename View::Element;
  auto* data = reinterpret_cast<Element*>(frame.pixels.data());
  return ImageVariant(std::in_place_index<Index>,
                      View(pitch, data, frame.width, frame.height));
}

template <std::size_t... Indices>
std::optional<ImageVariant> viewByFormat(PixelFrame& frame, std::uint64_t pitch,
                                         std::index_sequence<Indices...>) {
  std::optional<ImageVariant> result;
  // Stops at the first matching index; the fold's value itself is not needed.
  static_cast<void>(
      ((frame.pixel_format == Indices ? (result = viewAs<Indices>(frame, pitch), true) : false) || ...));
  return result;
}

// True when the frame's bytes cover `height` rows of `pitch` bytes (the last
// row needs only its pixels) and rows start on element boundaries.
bool coversRows(const PixelFrame& frame, const PixelLayout& layout, std::uint64_t pitch) {
  const std::uint64_t rowBytes = std::uint64_t{frame.width} * layout.channels * layout.element_size;
  if (pitch < rowBytes || pitch % layout.element_size != 0) {
    return false;
  }
  if (frame.width == 0 || frame.height == 0) {
    return true;
  }
  const std::uint64_t needed = pitch * (std::uint64_t{frame.height} - 1) + rowBytes;
  return frame.pixels.size() >= needed;
}

}  // namespace

std::optional<ImageVariant> ImageData::imageVariant() const {
  if (!pixel_frame || pixel_frame->encoding != static_cast<std::uint8_t>(PixelEncoding::Raw)) {
    return std::nullopt;
  }
  PixelFrame& frame = *pixel_frame;
  const PixelLayout layout = pixelLayout(frame.pixel_format);
  if (layout.channels == 0) {
    return std::nullopt;
  }
  const std::uint64_t pitch = frame.rowPitch();
  if (!coversRows(frame, layout, pitch)) {
    return std::nullopt;
  }
  return viewByFormat(frame, pitch, std::make_index_sequence<std::variant_size_v<ImageVariant>>{});
}

}  // namespace velkin::tools::data_provider
