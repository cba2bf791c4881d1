/*
 * Tells how an HTTP request body is framed and where a chunked body ends. framingOf reads a
 * request head once. The method decides whether a body is possible at all. Then the first
 * Content-Length and Transfer-Encoding fields decide the framing, with chunked taking precedence
 * over a length, and any Expect: 100-continue field is noted. ChunkScan walks a chunked body
 * across successive scan() calls on one growing buffer. It keeps its current part, scan position,
 * line start and remaining data bytes, so bytes already passed are not rescanned and a line split
 * across reads is re-read from its start.
 */
#include "transports/request_framing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace vandra::transports {

namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // Example: in "  ab \t" the first kept character is at 2 and the last at 3, giving "ab"; a value
  // of only blanks becomes empty.
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A plain decimal number of at most 18 digits (below 10^18, so it fits).
std::optional<std::uint64_t> decimal(std::string_view text) {
  // Eighteen digits stay below 10^18, so value*10 never overflows; leading zeros count toward the
  // limit, and an empty value is refused.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// The hexadecimal size that starts a chunk-size line; none without a digit
// or when too large to be a body this server takes.
std::optional<std::uint64_t> chunkSize(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])) != 0; ++i, ++digits) {
    // A 16th digit is refused: 15 hex digits are at most 16^15-1, so value*16 never overflows;
    // leading zeros count here too.
    if (digits == 15) return std::nullopt;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    // Parsing stops at the first non-hex character, so chunk extensions and the line end are
    // skipped: "1a;x\r\n" gives 26.
    value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  if (digits == 0) return std::nullopt;
  return value;
}

}  // namespace

RequestFraming framingOf(std::string_view head) {
  using Body = RequestFraming::Body;
  RequestFraming framing;
  // A head with no CRLF is all request line.
  const std::size_t lineEnd = std::min(head.find("\r\n"), head.size());
  const std::string_view requestLine = head.substr(0, lineEnd);
  const std::string_view method = requestLine.substr(0, requestLine.find(' '));
  constexpr std::array<std::string_view, 5> kWithBody{"POST", "PUT", "PATCH", "DELETE", "PRI"};
  // Any other method, GET for example, gets Body::None even when it carries a Content-Length;
  // methods are compared case-sensitively.
  if (std::find(kWithBody.begin(), kWithBody.end(), method) == kWithBody.end()) return framing;

  std::optional<std::string_view> length;
  std::optional<std::string_view> coding;
  // Starts past the request line's CRLF; when there is none, at lies beyond the head and no field
  // is read.
  for (std::size_t at = lineEnd + 2; at < head.size();) {
    const std::size_t end = std::min(head.find("\r\n", at), head.size());
    const std::string_view line = head.substr(at, end - at);
    at = end + 2;
    const std::size_t colon = line.find(':');
    // Lines without a colon, the empty closing line among them, are skipped.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    // Only the first Content-Length and the first Transfer-Encoding field count; later ones are
    // ignored.
    if (!length && sameIgnoringCase(name, "Content-Length")) length = value;
    if (!coding && sameIgnoringCase(name, "Transfer-Encoding")) coding = value;
    if (sameIgnoringCase(name, "Expect") && sameIgnoringCase(value, "100-continue")) {
      framing.expectsContinue = true;
    }
  }
  // A Transfer-Encoding other than chunked falls through to the Content-Length rules.
  if (coding && sameIgnoringCase(*coding, "chunked")) {
    framing.body = Body::Chunked;
  } else if (!length) {
    framing.body = Body::UntilClose;
  } else if (const auto declared = decimal(*length)) {
    framing.body = Body::Length;
    framing.length = *declared;
  } else {
    // Example: "Content-Length: 12a" or an empty value gives Invalid.
    framing.body = Body::Invalid;
  }
  return framing;
}

// Must be called for each new chunked body; it also clears any data count left from a body that
// was cut off.
void ChunkScan::start(std::size_t position) {
  part_ = Part::SizeLine;
  position_ = lineStart_ = position;
  left_ = 0;
}

ChunkScan::Result ChunkScan::scan(std::string_view data) {
  while (position_ < data.size()) {
    if (part_ == Part::Data) {
      // Data bytes are skipped without being looked at. With 10 left and 4 buffered, position
      // moves 4, 6 remain, and the loop ends with More.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, data.size() - position_));
      position_ += n;
      left_ -= n;
      if (left_ == 0) {
        part_ = Part::DataEnd;
        // The line start moves here, so the CRLF after the data is read as a line of its own.
        lineStart_ = position_;
      }
      continue;
    }
    const std::size_t newline = data.find('\n', position_);
    if (newline == std::string_view::npos) {
      position_ = data.size();
      // No newline yet: the next call searches only the new bytes, while the line is still taken
      // from lineStart_. A partial line already longer than kMaxLine is refused now.
      return data.size() - lineStart_ > kMaxLine ? Result::Malformed : Result::More;
    }
    const std::string_view line = data.substr(lineStart_, newline + 1 - lineStart_);
    position_ = newline + 1;
    lineStart_ = position_;
    if (line.size() > kMaxLine) return Result::Malformed;
    if (part_ == Part::SizeLine) {
      const auto size = chunkSize(line);
      if (!size) return Result::Malformed;
      left_ = *size;
      // The zero-size chunk leads to the trailer, whose lines are skipped until an empty one.
      part_ = left_ == 0 ? Part::Trailer : Part::Data;
    } else if (part_ == Part::DataEnd) {
      // Data must end in exactly CRLF; a bare LF is Malformed here, though an empty trailer line
      // may be a bare LF.
      if (line != "\r\n") return Result::Malformed;
      part_ = Part::SizeLine;
    } else if (line == "\r\n" || line == "\n") {
      return Result::Done;  // the empty line after the trailer fields
    }
  }
  return Result::More;
}

}  // namespace vandra::transports
