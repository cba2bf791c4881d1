#pragma once

// The streaming server's request parser: Beast's strict HTTP/1.1 parser,
// keeping of the head only what the server reads (method, target, the device
// headers) and the body in one buffer whose bytes count against the shared
// body budget as they arrive. Beyond what Beast refuses itself (bare LF line
// ends, control characters and NUL in fields, bad chunk sizes, conflicting
// Content-Length and Transfer-Encoding), it refuses every framing that two
// HTTP implementations could read differently: a repeated Content-Length or
// Transfer-Encoding, any transfer coding but a lone "chunked", a missing or
// repeated Host on HTTP/1.1, a repeated device header, and more header fields
// than the limit.

#include <boost/beast/http/basic_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "transports/body_budget.h"
#include "transports/body_bytes.h"

namespace vandra::transports {

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  struct Limits {
    std::uint32_t headBytes = 16 * 1024;
    std::size_t fields = 100;
    std::uint64_t bodyBytes = 32U * 1024U * 1024U;
    // The first bytes of a body, read whatever the body budget holds.
    std::uint64_t bodyAllowance = 256U * 1024U;
  };

  RequestParser(const Limits& limits, BodyBudget& budget);
  ~RequestParser() override;
  RequestParser(const RequestParser&) = delete;
  RequestParser& operator=(const RequestParser&) = delete;

  // The status a refused request is answered with (431 for a head too large,
  // 413 for a body, 400 for the rest); valid after a parse error.
  unsigned refusalStatus(const boost::beast::error_code& error) const;

  boost::beast::http::verb method() const { return method_; }
  const std::string& target() const { return target_; }
  const std::string& serial() const { return serial_; }
  const std::string& session() const { return session_; }
  bool hasDeviceTime() const { return hasDeviceTime_; }
  const std::string& deviceTime() const { return deviceTime_; }
  bool expectsContinue() const { return expectsContinue_; }
  // The body bytes received so far.
  std::uint64_t bodyReceived() const { return body_.size(); }
  // Whether more of the body may be read now (see BodyBudget).
  bool mayReadMore() { return body_.size() < limits_.bodyAllowance || budget_.mayRead(this); }
  // Room at the end of the body for `count` more bytes of a body of known
  // length (count at most content_length_remaining()): a read may land there
  // and hand the same bytes to put(), which then counts them without a copy.
  char* bodyRoom(std::size_t count);
  // Takes the body; its bytes stay counted until the parser is destroyed.
  BodyBytes takeBody() { return std::move(body_); }

 private:
  void on_request_impl(boost::beast::http::verb method, boost::beast::string_view methodText,
                       boost::beast::string_view target, int version, boost::beast::error_code& ec) override;
  void on_response_impl(int status, boost::beast::string_view reason, int version,
                        boost::beast::error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view nameText,
                     boost::beast::string_view value, boost::beast::error_code& ec) override;
  void on_header_impl(boost::beast::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& contentLength, boost::beast::error_code& ec) override;
  std::size_t on_body_impl(boost::beast::string_view data, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view extensions,
                            boost::beast::error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view data,
                                 boost::beast::error_code& ec) override;
  void on_finish_impl(boost::beast::error_code& ec) override;

  // Refuses the request with `status`.
  void refuse(unsigned status, boost::beast::error_code& ec);
  std::size_t append(boost::beast::string_view data);
  // Makes room for `count` more body bytes.
  void makeRoom(std::size_t count);

  const Limits limits_;
  BodyBudget& budget_;
  std::size_t counted_ = 0;
  unsigned refusal_ = 0;

  boost::beast::http::verb method_ = boost::beast::http::verb::unknown;
  int version_ = 11;
  std::string target_;
  std::string serial_;
  std::string session_;
  std::string deviceTime_;
  bool hasDeviceTime_ = false;
  bool expectsContinue_ = false;
  bool headDone_ = false;
  std::size_t fields_ = 0;
  int hosts_ = 0;
  int contentLengths_ = 0;
  int transferEncodings_ = 0;
  // The body's Content-Length; 0 when it has none (chunked).
  std::uint64_t declared_ = 0;
  BodyBytes body_;
  // Where bodyRoom() last let a read land, until those bytes are put().
  const char* room_ = nullptr;
};

}  // namespace vandra::transports
