/*
 * Drives RequestParser directly with raw request bytes. The tests check which requests it accepts,
 * what body and serial it keeps, and which HTTP status it refuses with. parse reports 0 for a
 * whole request, 1 for one still waiting on bytes, or the refusal status. Every call also checks
 * that the shared BodyBudget is back to zero once the parser and its body are gone. The last test
 * follows the other server path, where body bytes are read straight into room the parser hands
 * out.
 */
#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>

#include <cstring>
#include <string>

#include "transports/body_budget.h"
#include "transports/request_parser.h"

namespace vandra::transports {
namespace {

struct Parsed {
  unsigned status = 0;  // 0: parsed whole; else the refusal
  std::string body;
  std::string serial;
};

// Feeds the whole request at once, as the server's reads would.
Parsed parse(const std::string& wire) {
  // The budget is far larger than any body here, so refusals come from the parser's limits, not
  // from the budget.
  BodyBudget budget(1 << 20);
  Parsed out;
  {
    RequestParser::Limits limits;
    // A 1000-byte body limit makes the 1001-byte bodies below the 413 cases.
    limits.bodyBytes = 1000;
    RequestParser parser(limits, budget);
    // Eager mode lets one put call go on from the head into the body.
    parser.eager(true);
    boost::beast::error_code ec;
    std::size_t used = 0;
    // put may take only part of the buffer, so the rest is offered again from the new offset. A
    // put that takes nothing ends the loop instead of spinning.
    while (!parser.is_done() && used < wire.size()) {
      const std::size_t n = parser.put(boost::asio::buffer(wire.data() + used, wire.size() - used), ec);
      if (ec) {
        out.status = parser.refusalStatus(ec);
        break;
      }
      used += n;
      if (n == 0) {
        break;
      }
    }
    // 1 marks input that ran out before the message was complete; it is distinct from any HTTP
    // status.
    if (!ec && !parser.is_done()) {
      out.status = 1;  // needs more
    }
    out.serial = parser.serial();
    // The taken body and the parser both leave scope before the budget check below, so every
    // counted byte must have been released by then.
    const BodyBytes body = parser.takeBody();
    if (body.size() > 0) {
      out.body.assign(body.data(), body.size());
    }
  }
  EXPECT_EQ(budget.used(), 0U);  // the parser gives its bytes back
  return out;
}

const std::string kHead = "POST /zendel/v1/stream HTTP/1.1\r\nHost: h\r\nX-Zendel-Serial: S\r\n";

// HTTP/1.0 with a length is accepted, a POST with neither header has an empty body, and chunk
// extensions and trailers are skipped.
TEST(RequestParser, PlainFramingsAreRead) {
  const struct {
    std::string wire;
    std::string body;
  } cases[] = {
      {kHead + "Content-Length: 3\r\n\r\nabc", "abc"},
      {kHead + "\r\n", ""},  // a POST without length has an empty body
      {kHead + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1;ext=1\r\nc\r\n0\r\n\r\n", "abc"},
      {kHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n", "abc"},
      {"POST /zendel/v1/stream HTTP/1.0\r\nX-Zendel-Serial: S\r\nContent-Length: 1\r\n\r\nz", "z"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.wire);
    EXPECT_EQ(parsed.status, 0U) << c.wire;
    EXPECT_EQ(parsed.body, c.body) << c.wire;
    EXPECT_EQ(parsed.serial, "S") << c.wire;
  }
}

// These get 400: both framings in either order, repeated or list-valued lengths even when equal,
// hex or negative lengths, and encoded, combined or repeated codings. So do bad chunk sizes, bare
// line feeds, control bytes in a value, a missing or repeated Host, a repeated serial, chunking
// under HTTP/1.0, other versions and a bad start line. A 1001-byte body gets 413 either declared
// or chunked (hex 3e9 is 1001), and an overlong header name gets 431.
TEST(RequestParser, AmbiguousOrMalformedFramingIsRefused) {
  const struct {
    std::string wire;
    unsigned status;
  } cases[] = {
      {kHead + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {kHead + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n", 400},
      {kHead + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 400},
      {kHead + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
      {kHead + "Content-Length: 3, 3\r\n\r\nabc", 400},
      {kHead + "Content-Length: 0x3\r\n\r\nabc", 400},
      {kHead + "Content-Length: -3\r\n\r\n", 400},
      {kHead + "Transfer-Encoding: %63hunked\r\n\r\n", 400},
      {kHead + "Transfer-Encoding: gzip, chunked\r\n\r\n", 400},
      {kHead + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {kHead + "Transfer-Encoding: chunked\r\n\r\n0x10\r\n0123456789abcdef\r\n0\r\n\r\n", 400},
      {kHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {kHead + "X-A: 1\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST /zendel/v1/stream HTTP/1.1\nHost: h\r\n\r\n", 400},
      {kHead + "X-Zendel-Session: A_;x\r\n\r\n", 400},
      {kHead + "X-Zendel-Session: A\x01x\r\n\r\n", 400},
      {"POST /zendel/v1/stream HTTP/1.1\r\nX-Zendel-Serial: S\r\nContent-Length: 0\r\n\r\n", 400},
      {kHead + "Host: again\r\n\r\n", 400},
      {kHead + "X-Zendel-Serial: T\r\n\r\n", 400},
      {"POST /zendel/v1/stream HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"POST /zendel/v1/stream HTTP/2.0\r\nHost: h\r\n\r\n", 400},
      {"NONSENSE\r\n\r\n", 400},
      {kHead + "Content-Length: 1001\r\n\r\n", 413},
      {kHead + "Transfer-Encoding: chunked\r\n\r\n3e9\r\n" + std::string(1001, 'x') + "\r\n0\r\n\r\n", 413},
      {kHead + std::string(17 * 1024, 'a') + ": b\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    std::string wire = c.wire;
    // A NUL would end the string literal, so it is written over the underscore here. That session
    // value then holds a NUL and a semicolon.
    if (wire.find("A_;x") != std::string::npos) {
      wire[wire.find("A_;x") + 1] = '\0';  // a NUL inside a field value
    }
    EXPECT_EQ(parse(wire).status, c.status) << wire;
  }
}

TEST(RequestParser, HeaderFieldsBeyondTheLimitAreRefused) {
  std::string many = kHead;
  // 101 empty fields on top of the three in kHead must exceed the parser's field count and draw
  // 431.
  for (int i = 0; i < 101; ++i) {
    many += "a:\r\n";
  }
  EXPECT_EQ(parse(many + "\r\n").status, 431U);
}

// Bytes read straight into the body (as the server reads a body of known
// length) and bytes handed over from a read buffer make one body, counted
// in the budget once; the body grows past its allowance without losing any.
TEST(RequestParser, BodyBytesReadInPlaceAreCountedWithoutACopy) {
  BodyBudget budget(1 << 20);
  std::string body(3000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = static_cast<char>('a' + i % 26);
  }
  {
    RequestParser::Limits limits;
    limits.bodyBytes = 4096;
    // The allowance is set below the 3000-byte body so the body must grow past it, while bodyBytes
    // still admits the whole body.
    limits.bodyAllowance = 1000;
    RequestParser parser(limits, budget);
    const std::string wire = kHead + "Content-Length: 3000\r\n\r\n" + body.substr(0, 10);
    boost::beast::error_code ec;
    // Without eager mode this put stops at the end of the head, so used is the head's length.
    const std::size_t used = parser.put(boost::asio::buffer(wire), ec);  // the head
    ASSERT_FALSE(ec);
    // The ten leftover body bytes are handed over as if they came from a read buffer.
    parser.put(boost::asio::buffer(wire.data() + used, wire.size() - used), ec);  // a read buffer's rest
    ASSERT_FALSE(ec);
    std::size_t offset = 10;
    // After the first 10 bytes, the steps 1 + 989 + 500 + 1500 add up to the remaining 2990. The
    // 989 step brings the body to exactly 1000, and the next steps go past the allowance.
    for (const std::size_t step : {1U, 989U, 500U, 1500U}) {
      ASSERT_EQ(*parser.content_length_remaining(), body.size() - offset);
      // The bytes are written into the room bodyRoom returns, then put with a buffer pointing into
      // that same room. The budget must count them once, so after each step it equals the body
      // length so far.
      char* const room = parser.bodyRoom(step);
      std::memcpy(room, body.data() + offset, step);
      EXPECT_EQ(parser.put(boost::asio::buffer(room, step), ec), step);
      ASSERT_FALSE(ec);
      offset += step;
      EXPECT_EQ(budget.used(), offset);
    }
    ASSERT_TRUE(parser.is_done());
    const BodyBytes taken = parser.takeBody();
    EXPECT_EQ(std::string(taken.data(), taken.size()), body);
  }
  EXPECT_EQ(budget.used(), 0U);
}

}  // namespace
}  // namespace vandra::transports
