// How the streaming server reads a request's body framing from its head, and
// where it finds the end of a chunked body as bytes arrive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "transports/request_framing.h"

namespace {

using vandra::transports::ChunkScan;
using vandra::transports::framingOf;
using vandra::transports::RequestFraming;
using Body = RequestFraming::Body;

// Each row pairs a request head with the framing framingOf must read from it. length is compared
// only when body is Length.
struct FramingCase {
  const char* head;
  Body body;
  std::uint64_t length;
  bool expectsContinue;
};

class RequestFramingOf : public ::testing::TestWithParam<FramingCase> {};

TEST_P(RequestFramingOf, ReadsTheBodyAsTheParserDoes) {
  const FramingCase& c = GetParam();
  const RequestFraming framing = framingOf(c.head);
  EXPECT_EQ(framing.body, c.body) << c.head;
  if (c.body == Body::Length) {
    EXPECT_EQ(framing.length, c.length) << c.head;
  }
  EXPECT_EQ(framing.expectsContinue, c.expectsContinue) << c.head;
}

// GET and HEAD ignore framing headers. Header names match in any case, and values are trimmed of
// spaces and tabs. With two lengths the first, 7, is kept. A sole chunked coding beats a length,
// while "gzip, chunked" falls back to Content-Length. No framing header means a body until close.
// 999999999999999999 is accepted, but 1000000000000000000, exponents, negatives and empty values
// are Invalid. A head without its blank line still yields its headers; a bare method reads until
// close, and an empty head has no body.
INSTANTIATE_TEST_SUITE_P(
    Heads, RequestFramingOf,
    ::testing::Values(
        FramingCase{"GET /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n", Body::None, 0, false},
        FramingCase{"HEAD /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Body::None, 0, false},
        FramingCase{"POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n", Body::Length, 10, false},
        FramingCase{"PUT /x HTTP/1.1\r\ncontent-length:\t 0 \r\n\r\n", Body::Length, 0, false},
        FramingCase{"POST /x HTTP/1.1\r\nContent-Length: 7\r\nContent-Length: 9\r\n\r\n", Body::Length, 7, false},
        FramingCase{"POST /x HTTP/1.1\r\nContent-Length: 999999999999999999\r\n\r\n", Body::Length,
                    999999999999999999ULL, false},
        FramingCase{"PATCH /x HTTP/1.1\r\nContent-Length: 10\r\nTRANSFER-ENCODING: Chunked\r\n\r\n",
                    Body::Chunked, 0, false},
        FramingCase{"POST /x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 3\r\n\r\n",
                    Body::Length, 3, false},
        FramingCase{"DELETE /x HTTP/1.1\r\nHost: a\r\n\r\n", Body::UntilClose, 0, false},
        FramingCase{"POST /x HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", Body::Invalid, 0, false},
        FramingCase{"POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Body::Invalid, 0, false},
        FramingCase{"POST /x HTTP/1.1\r\nContent-Length: \r\n\r\n", Body::Invalid, 0, false},
        FramingCase{"POST /x HTTP/1.1\r\nContent-Length: 1000000000000000000\r\n\r\n", Body::Invalid, 0, false},
        FramingCase{"POST /x HTTP/1.1\r\nexpect: 100-Continue\r\nContent-Length: 4\r\n\r\n", Body::Length, 4,
                    true},
        FramingCase{"POST /x HTTP/1.1\r\nContent-Length: 4", Body::Length, 4, false},
        FramingCase{"POST", Body::UntilClose, 0, false},
        FramingCase{"", Body::None, 0, false}));

// Feeds `body` (after a head of `offset` bytes) to a scan in pieces of
// `piece` bytes; returns the result and how many bytes had been given when
// the scan stopped saying More.
std::pair<ChunkScan::Result, std::size_t> scanInPieces(const std::string& body, std::size_t piece) {
  // The fixed head ends where start says the body begins. Each scan call sees the whole buffer so
  // far, not only the new piece.
  const std::string head = "POST /x HTTP/1.1\r\n\r\n";
  const std::string all = head + body;
  ChunkScan scan;
  scan.start(head.size());
  // given grows by piece bytes, capped at the full length. For a 5-byte body in pieces of 3, the
  // scan is offered 3 and then 5 body bytes.
  for (std::size_t given = head.size(); given < all.size();) {
    given = std::min(all.size(), given + piece);
    const ChunkScan::Result result = scan.scan(std::string_view(all).substr(0, given));
    // Reports how many body bytes had been given when the scan stopped. For Done, that must be the
    // whole body.
    if (result != ChunkScan::Result::More) return {result, given - head.size()};
  }
  // All bytes were given and the scan still asks for more.
  return {ChunkScan::Result::More, body.size()};
}

struct ChunkCase {
  std::string body;
  ChunkScan::Result result;
};

class ChunkScanOf : public ::testing::TestWithParam<ChunkCase> {};

// Byte by byte and all at once alike: a whole body is Done exactly at its
// last byte, a cut one is More, a malformed one Malformed.
TEST_P(ChunkScanOf, FindsTheEndOfABodyInAnyPieces) {
  const ChunkCase& c = GetParam();
  // Pieces of 1 and 3 bytes, and one larger than the body, cover byte-by-byte input, uneven splits
  // and a single call.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.body.size() + 1}) {
    const auto [result, at] = scanInPieces(c.body, piece);
    EXPECT_EQ(result, c.result) << c.body << " in pieces of " << piece;
    if (c.result == ChunkScan::Result::Done) {
      EXPECT_EQ(at, c.body.size()) << c.body << " in pieces of " << piece;
    }
  }
}

// These end Done: a lone last chunk, data chunks, a hex size with an extension, a chunk whose data
// is a line feed, and trailers. A body missing its final blank line, or cut inside a chunk, is
// More. A non-hex size, data longer than its size, a 16-digit size and a size line longer than
// kMaxLine are Malformed.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ChunkScanOf,
    ::testing::Values(ChunkCase{"0\r\n\r\n", ChunkScan::Result::Done},
                      ChunkCase{"5\r\nhello\r\n0\r\n\r\n", ChunkScan::Result::Done},
                      ChunkCase{"A;name=value\r\n0123456789\r\n1\r\n\n\r\n0\r\nTrailer: x\r\n\r\n",
                                ChunkScan::Result::Done},
                      ChunkCase{"5\r\nhello\r\n0\r\n", ChunkScan::Result::More},
                      ChunkCase{"5\r\nhel", ChunkScan::Result::More},
                      ChunkCase{"x\r\nhello\r\n0\r\n\r\n", ChunkScan::Result::Malformed},
                      ChunkCase{"5\r\nhelloX\r\n0\r\n\r\n", ChunkScan::Result::Malformed},
                      ChunkCase{"1000000000000000\r\n", ChunkScan::Result::Malformed},
                      ChunkCase{std::string(ChunkScan::kMaxLine + 1, '1'), ChunkScan::Result::Malformed}));

}  // namespace
