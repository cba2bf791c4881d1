#pragma once

#include <string>
#include <utility>

namespace tesri::sdk {

// The error half of a Result: a numeric code (the ErrorCode values for
// errors the library raises itself, but any integer may occur) and a UTF-8
// message that may be empty.
template <typename Code>
struct Error {
  Code code{};
  std::string message;
};

}  // namespace tesri::sdk
