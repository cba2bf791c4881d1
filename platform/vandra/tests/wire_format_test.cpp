/*
 * Tests the frame wire format. appendFrame builds a byte string from messages, and decodeFrames,
 * decodeFramesShared and decodeSingleFrame must read it back exactly. Decoding must succeed only
 * on prefixes that end on a whole frame, and must fail when a frame's declared length runs past
 * the input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transports/wire_format.h"

namespace vandra::transports {
namespace {

std::vector<zendel::SharedMessage> sampleMessages() {
  // Covers a two-byte payload, a 300-byte payload and an empty one, with a positive, a negative
  // and a large 64-bit timestamp.
  return {zendel::SharedMessage(0x800A, {'{', '}'}, 1),
          zendel::SharedMessage(0x8020, std::vector<std::uint8_t>(300, 7), -5),
          zendel::SharedMessage(0x8021, std::vector<std::uint8_t>{}, 1'234'567'890'123LL)};
}

// When ends is given, the running size after each appended frame is pushed, so it lists the byte
// offset where each frame stops.
std::string encode(const std::vector<zendel::SharedMessage>& messages, std::vector<std::size_t>* ends = nullptr) {
  std::string out;
  for (const auto& message : messages) {
    appendFrame(out, message);
    if (ends != nullptr) {
      ends->push_back(out.size());
    }
  }
  return out;
}

void expectSame(const std::vector<zendel::SharedMessage>& a, const std::vector<zendel::SharedMessage>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].id, b[i].id);
    EXPECT_EQ(a[i].timestampNs, b[i].timestampNs);
    ASSERT_EQ(a[i].payload->size(), b[i].payload->size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a[i].payload->data()), a[i].payload->size()),
              std::string(reinterpret_cast<const char*>(b[i].payload->data()), b[i].payload->size()));
  }
}

TEST(WireFormat, FramesRoundTrip) {
  const auto messages = sampleMessages();
  const std::string bytes = encode(messages);
  const auto copied = decodeFrames(bytes.data(), bytes.size());
  ASSERT_TRUE(copied);
  expectSame(messages, *copied);
  const auto shared = decodeFramesShared(std::make_shared<const std::string>(bytes));
  ASSERT_TRUE(shared);
  expectSame(messages, *shared);
  // The third message has an empty payload, and the shared decoder is expected to give it a null
  // data pointer.
  EXPECT_EQ((*shared)[2].payload->data(), nullptr);
}

TEST(WireFormat, OnlyFrameBoundariesDecode) {
  // Starting with 0 makes the empty input count as a boundary, so decoding zero bytes must
  // succeed.
  std::vector<std::size_t> ends{0};
  const std::string bytes = encode(sampleMessages(), &ends);
  for (std::size_t size = 0; size <= bytes.size(); ++size) {
    const bool boundary = std::find(ends.begin(), ends.end(), size) != ends.end();
    EXPECT_EQ(decodeFrames(bytes.data(), size).has_value(), boundary) << size;
    EXPECT_EQ(decodeFramesShared(std::make_shared<const std::string>(bytes.substr(0, size))).has_value(), boundary)
        << size;
  }
}

TEST(WireFormat, LengthBeyondTheBodyIsRejected) {
  std::string bytes = encode({zendel::SharedMessage(1, {1, 2, 3}, 0)});
  bytes[10] = '\xff';  // payload length now far larger than the body
  EXPECT_FALSE(decodeFrames(bytes.data(), bytes.size()));
  EXPECT_FALSE(decodeSingleFrame(bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace vandra::transports
