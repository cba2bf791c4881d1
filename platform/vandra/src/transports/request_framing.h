#pragma once

// How an HTTP/1.1 request's body is framed, read from its head the way the
// streaming server's request parser (cpp-httplib) reads it, and where a
// chunked body ends among the bytes buffered so far. The connection gate uses
// both to tell when a whole request has arrived.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vandra::transports {

struct RequestFraming {
  enum class Body {
    None,        // the method has no body (only POST, PUT, PATCH, DELETE and PRI have one)
    Length,      // Content-Length bytes
    Chunked,     // Transfer-Encoding: chunked, which comes before a Content-Length
    UntilClose,  // neither header: the body ends with the connection
    Invalid      // a Content-Length that is no plain decimal number below 10^18
  };
  Body body = Body::None;
  std::uint64_t length = 0;  // for Body::Length
  // "Expect: 100-continue": the client waits for an interim response before
  // it sends the body.
  bool expectsContinue = false;
};

// `head`: the request line and the header lines, each ending in CRLF, with
// or without the empty line that ends them.
RequestFraming framingOf(std::string_view head);

// Finds the end of a chunked body, going on from where it stopped each time
// more bytes are buffered: chunk-size lines (extensions ignored), the data
// and its line end, the zero-size chunk, trailer lines and the empty line.
class ChunkScan {
 public:
  enum class Result { More, Done, Malformed };

  // The longest chunk-size or trailer line looked for.
  static constexpr std::size_t kMaxLine = 4096;

  // Starts a body at `position` of the buffer.
  void start(std::size_t position);
  // Scans the buffer (the same one, grown since the last call) on from
  // where the last call stopped.
  Result scan(std::string_view data);

 private:
  enum class Part { SizeLine, Data, DataEnd, Trailer };

  Part part_ = Part::SizeLine;
  std::size_t position_ = 0;
  std::size_t lineStart_ = 0;
  std::uint64_t left_ = 0;
};

}  // namespace vandra::transports
