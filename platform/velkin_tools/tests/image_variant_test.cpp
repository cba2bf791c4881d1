// The typed pixel view of an image: one alternative per pixel format, row
// pitch handling, and the frames that yield no view.

#include <cstdint>
#include <memory>
#include <variant>

#include <gtest/gtest.h>

#include <velkin/tools/data_provider/image_data.h>

namespace {

using namespace velkin::tools::data_provider;

// One row of the format table: the pixel_format code, the expected byte size of one channel
// element, and the expected channel count of that code's view alternative.
struct FormatCase {
  std::uint8_t format;
  std::size_t elementSize;
  int channels;
};

// Fixes the buffer length to exactly bytes, independent of width, height and stride, so a test can
// supply too few bytes or padded rows. The encoding is left at its default.
ImageData makeImage(std::uint8_t format, std::uint32_t width, std::uint32_t height,
                    std::uint32_t stride, std::size_t bytes) {
  auto frame = std::make_shared<PixelFrame>();
  frame->pixel_format = format;
  frame->width = width;
  frame->height = height;
  frame->stride = stride;
  frame->pixels.resize(bytes);
  return ImageData{frame};
}

class ImageVariantFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ImageVariantFormats, ViewMatchesTheFormat) {
  const FormatCase c = GetParam();
  const std::uint32_t width = 5;
  const std::uint32_t height = 3;
  // Rows carry 8 elements of padding, so a view that assumed packed rows would report the wrong
  // pitch. For format 2 (1 byte, 3 channels) the pitch is 5*3*1+8 = 23, and for format 18 it is
  // 5*1*8+64 = 104.
  const std::uint32_t pitch = width * c.channels * c.elementSize + 8 * c.elementSize;
  const ImageData image = makeImage(c.format, width, height, pitch, pitch * height);

  const auto variant = image.imageVariant();
  ASSERT_TRUE(variant.has_value());
  // The variant's alternative index must equal the pixel_format code, so the ImageVariant
  // alternatives are ordered by format number.
  EXPECT_EQ(variant->index(), c.format);
  std::visit(
      [&](const auto& view) {
        using View = std::decay_t<decltype(view)>;
        EXPECT_EQ(sizeof(typename View::Element), c.elementSize);
        EXPECT_EQ(View::kChannels, c.channels);
        EXPECT_EQ(view.pitch(), pitch);
        EXPECT_EQ(view.width(), width);
        EXPECT_EQ(view.height(), height);
        // The view must point into the frame's own buffer and not at a copy.
        EXPECT_EQ(static_cast<const void*>(view.data()), image.pixel_frame->pixels.data());
      },
      *variant);
}

// Nineteen codes, 0 through 18, each with its element size and channel count. Code 19 is used
// below as an unknown format.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, ImageVariantFormats,
    ::testing::Values(FormatCase{0, 1, 1}, FormatCase{1, 1, 2}, FormatCase{2, 1, 3},
                      FormatCase{3, 1, 4}, FormatCase{4, 2, 1}, FormatCase{5, 2, 1},
                      FormatCase{6, 2, 1}, FormatCase{7, 2, 2}, FormatCase{8, 2, 2},
                      FormatCase{9, 2, 2}, FormatCase{10, 2, 3}, FormatCase{11, 2, 3},
                      FormatCase{12, 2, 3}, FormatCase{13, 2, 4}, FormatCase{14, 4, 1},
                      FormatCase{15, 4, 2}, FormatCase{16, 4, 3}, FormatCase{17, 4, 4},
                      FormatCase{18, 8, 1}));

TEST(ImageVariant, PackedRowsWhenNoStrideIsStored) {
  // A stride of 0 means packed rows: 100 pixels * 3 channels * 1 byte gives a pitch of 300.
  const ImageData image = makeImage(2, 100, 4, 0, 300 * 4);
  const auto variant = image.imageVariant();
  ASSERT_TRUE(variant.has_value());
  EXPECT_EQ(std::get<ImageU8C3>(*variant).pitch(), 300u);
}

TEST(ImageVariant, LastRowNeedsOnlyItsPixels) {
  // Three rows of pitch 304 but the last one ends after its 300 pixel bytes.
  EXPECT_TRUE(makeImage(2, 100, 3, 304, 304 * 2 + 300).imageVariant().has_value());
  // A buffer one byte short of the last row's 300 bytes yields no view.
  EXPECT_FALSE(makeImage(2, 100, 3, 304, 304 * 2 + 299).imageVariant().has_value());
}

TEST(ImageVariant, PixelsWrittenThroughTheViewReachTheFrame) {
  // A 4x2 single-channel 8-bit image with pitch 4.
  const ImageData image = makeImage(0, 4, 2, 4, 8);
  const auto view = std::get<ImageU8C1>(*image.imageVariant());
  // at(x=3, y=1) addresses byte 1*4+3 = 7. Writing through a const copy of the view still reaches
  // the frame's buffer.
  view.at(3, 1) = 42;
  EXPECT_EQ(image.pixel_frame->pixels[7], 42);
}

// name becomes the suffix of the generated test name.
struct NoViewCase {
  const char* name;
  std::uint8_t format;
  std::uint8_t encoding;
  std::uint32_t stride;
  std::size_t bytes;
};

class ImageVariantWithoutView : public ::testing::TestWithParam<NoViewCase> {};

TEST_P(ImageVariantWithoutView, IsEmpty) {
  const NoViewCase c = GetParam();
  ImageData image = makeImage(c.format, 4, 2, c.stride, c.bytes);
  // The encoding is set after construction because makeImage leaves it at its default. A nonzero
  // value marks the frame as compressed.
  image.pixel_frame->encoding = c.encoding;
  EXPECT_FALSE(image.imageVariant().has_value());
}

// TooFewBytes: format 14 (4 bytes, 1 channel) at 4x2 needs 32 bytes, so 31 is short.
// PitchShorterThanRow: 4*3 = 12 bytes per row exceeds 11. PitchSplitsElements: a pitch of 9 fits
// the 8-byte row but is not a multiple of the 2-byte element.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageVariantWithoutView,
    ::testing::Values(NoViewCase{"UnknownFormat", 19, 0, 0, 64},
                      NoViewCase{"Compressed", 0, 1, 0, 64},
                      NoViewCase{"TooFewBytes", 14, 0, 0, 31},
                      NoViewCase{"PitchShorterThanRow", 2, 0, 11, 64},
                      NoViewCase{"PitchSplitsElements", 4, 0, 9, 64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageVariant, NoFrameGivesNoView) {
  // A default ImageData has no pixel frame at all.
  EXPECT_FALSE(ImageData{}.imageVariant().has_value());
}

TEST(PixelFrame, CodecQualityAboveAHundredReadsAsNotGiven) {
  PixelFrame frame;
  // Stored values from 0 to 100 read back unchanged, and anything above 100 reads as 255.
  for (const auto& [stored, read] : {std::pair{0, 0}, {100, 100}, {101, 255}, {200, 255}}) {
    frame.codec_quality = static_cast<std::uint8_t>(stored);
    EXPECT_EQ(frame.codecQuality(), read) << stored;
  }
}

}  // namespace
