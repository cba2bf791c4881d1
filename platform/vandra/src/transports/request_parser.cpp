/*
 * Implements the callbacks of a Boost.Beast request parser. It records the method, target and
 * version, and checks the fields that decide framing and the device headers. The body goes into
 * its own buffer, and each byte is charged to a shared BodyBudget. A failed check stores an HTTP
 * status in refusal_ and gives Beast bad_value to stop parsing. refusalStatus then turns either
 * that status or Beast's own error into 431, 413 or 400. On destruction the parser leaves the
 * budget and gives back every byte it charged.
 */
#include "transports/request_parser.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>

#include "transports/protocol.h"

namespace vandra::transports {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

bool named(beast::string_view name, const char* wanted) { return beast::iequals(name, beast::string_view(wanted)); }

}  // namespace

RequestParser::RequestParser(const Limits& limits, BodyBudget& budget) : limits_(limits), budget_(budget) {
  // Beast enforces these, failing with header_limit or body_limit, which refusalStatus maps to 431
  // and 413.
  header_limit(limits.headBytes);
  body_limit(limits.bodyBytes);
}

RequestParser::~RequestParser() {
  budget_.leave(this);
  budget_.giveBack(counted_);
}

unsigned RequestParser::refusalStatus(const beast::error_code& error) const {
  // A status chosen by a callback wins over the bad_value error that carried it out of Beast.
  if (refusal_ != 0) {
    return refusal_;
  }
  if (error == http::error::header_limit || error == http::error::buffer_overflow) {
    return 431;
  }
  if (error == http::error::body_limit) {
    return 413;
  }
  return 400;
}

void RequestParser::refuse(unsigned status, beast::error_code& ec) {
  refusal_ = status;
  // bad_value only stops Beast; the status to send is in refusal_.
  ec = http::error::bad_value;
}

void RequestParser::on_request_impl(http::verb method, beast::string_view /*methodText*/, beast::string_view target,
                                    int version, beast::error_code& ec) {
  // Beast gives HTTP/1.0 as 10 and HTTP/1.1 as 11; any other version is refused.
  if (version != 10 && version != 11) {
    refuse(400, ec);
    return;
  }
  method_ = method;
  version_ = version;
  target_.assign(target.data(), target.size());
}

void RequestParser::on_response_impl(int, beast::string_view, int, beast::error_code& ec) {
  // Beast calls this for a status line; failing keeps a response from being parsed.
  ec = http::error::bad_method;  // a request parser only
}

void RequestParser::on_field_impl(http::field name, beast::string_view nameText, beast::string_view value,
                                  beast::error_code& ec) {
  // Trailer fields count too, so limits_.fields bounds the head and the trailer together.
  if (++fields_ > limits_.fields) {
    refuse(431, ec);
    return;
  }
  if (headDone_) {
    // Trailer fields cannot set the serial, session or device time, nor change the framing counts.
    return;  // a trailer field: read past, never taken for a header
  }
  switch (name) {
    case http::field::host:
      ++hosts_;
      return;
    case http::field::content_length:
      // Beast has checked the number; one Content-Length field with one value only.
      if (++contentLengths_ > 1 || value.find(',') != beast::string_view::npos) {
        refuse(400, ec);
      }
      return;
    case http::field::transfer_encoding:
      // Only exactly chunked is taken; "gzip, chunked" is refused.
      if (++transferEncodings_ > 1 || !beast::iequals(value, beast::string_view("chunked"))) {
        refuse(400, ec);
      }
      return;
    case http::field::expect:
      // A later Expect field overrides an earlier one.
      expectsContinue_ = beast::iequals(value, beast::string_view("100-continue"));
      return;
    default:
      break;
  }
  std::string* target = nullptr;
  if (named(nameText, kSerialHeader)) {
    target = &serial_;
  } else if (named(nameText, kSessionHeader)) {
    target = &session_;
  } else if (named(nameText, kDeviceTimeHeader)) {
    target = &deviceTime_;
    if (hasDeviceTime_) {
      refuse(400, ec);
      return;
    }
    hasDeviceTime_ = true;
  } else {
    return;
  }
  // Example: a second serial field finds serial_ already set and is refused with 400.
  if (!target->empty() || value.empty()) {
    refuse(400, ec);  // repeated or empty: no guessing which one counts
    return;
  }
  target->assign(value.data(), value.size());
}

void RequestParser::on_header_impl(beast::error_code& ec) {
  headDone_ = true;
  // HTTP/1.1 needs exactly one Host; HTTP/1.0 may have none, but never two.
  if ((version_ == 11 && hosts_ != 1) || hosts_ > 1) {
    refuse(400, ec);
    return;
  }
  // Chunked transfer coding is refused for HTTP/1.0.
  if (transferEncodings_ > 0 && version_ == 10) {
    refuse(400, ec);
  }
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& contentLength, beast::error_code&) {
  // Without a Content-Length, as for a chunked body, this is 0, and makeRoom then just doubles.
  declared_ = contentLength.value_or(0);
}

void RequestParser::makeRoom(std::size_t count) {
  if (body_.size() + count <= body_.capacity()) {
    return;
  }
  // Room for a body within the allowance (read whatever the budget holds)
  // at once; a larger one doubles, but never past its declared length, so
  // there is no last move into room it never fills. A chunked one doubles.
  const std::uint64_t needed = std::uint64_t{body_.size()} + count;
  const std::uint64_t doubled = std::max(std::uint64_t{2} * body_.capacity(), needed);
  // Example: declared 1,000,000 with allowance 65,536 and empty capacity reserves 65,536 at once;
  // the next growth doubles to 131,072, and later growth stops at 1,000,000.
  const std::uint64_t wanted =
      declared_ > 0 ? std::min(std::max(std::min(declared_, limits_.bodyAllowance), doubled), declared_) : doubled;
  body_.reserve(static_cast<std::size_t>(std::max(wanted, needed)));
}

char* RequestParser::bodyRoom(std::size_t count) {
  makeRoom(count);
  // Beast may read straight into this spot; room_ remembers it so append() can tell the data
  // already landed there.
  char* const room = body_.end();
  room_ = room;
  return room;
}

std::size_t RequestParser::append(beast::string_view data) {
  // Taken as in place only when the data starts at the room handed out and fits in it; anything
  // else is copied.
  if (room_ != nullptr && data.data() == room_ && data.size() <= body_.capacity() - body_.size()) {
    body_.grow(data.size());  // read straight into the body (bodyRoom)
  } else {
    makeRoom(data.size());
    body_.append(data.data(), data.size());
  }
  // Cleared so that a later call cannot match a stale address after the buffer has been
  // reallocated.
  room_ = nullptr;
  // Charged on both paths; the destructor gives counted_ back.
  budget_.take(data.size());
  counted_ += data.size();
  return data.size();
}

std::size_t RequestParser::on_body_impl(beast::string_view data, beast::error_code&) { return append(data); }

void RequestParser::on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) {}

// Chunk data goes through append() exactly like a body with a length, so the chunk header callback
// above needs no work.
std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, beast::string_view data, beast::error_code&) {
  return append(data);
}

void RequestParser::on_finish_impl(beast::error_code&) {}

}  // namespace vandra::transports
