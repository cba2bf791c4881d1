#pragma once

// A camera image and the record that describes its capture.

#include <cstdint>
#include <memory>
#include <optional>

#include <velkin/tools/data_provider/pixel_frame.h>
#include <velkin/tools/data_provider/pixel_view.h>

namespace velkin::tools::data_provider {

// Holds the image's pixel storage through a shared owner: copies of an
// `ImageData` share one frame, which lives until the last copy is gone.
struct ImageData {
  std::shared_ptr<PixelFrame> pixel_frame;

  // A view of the pixels, typed by the frame's pixel format. Empty when there
  // is no frame, the frame is compressed, its format code is unknown, or its
  // bytes are too few for its width, height and stride. The view points into
  // the frame, so keep a copy of `pixel_frame` for as long as it is used.
  std::optional<ImageVariant> imageVariant() const;

  bool isValid() const { return imageVariant().has_value(); }
  std::uint32_t getWidth() const { return pixel_frame ? pixel_frame->width : 0; }
  std::uint32_t getHeight() const { return pixel_frame ? pixel_frame->height : 0; }
};

struct ImageDataRecord {
  std::uint32_t camera_id = 0;
  std::uint64_t group_id = 0;
  std::uint64_t group_mask = 0;
  std::uint64_t frame_number = 0;
  double exposure_duration = 0.0;  // seconds
  double gain = 0.0;
  std::int64_t capture_timestamp_ns = 0;
  std::int64_t arrival_timestamp_ns = 0;
  double temperature = 0.0;  // degrees Celsius
};

}  // namespace velkin::tools::data_provider
