#pragma once

// Read-write TCP port members of configuration records: a value outside
// 0..65535 is refused with ValueError when assigned, instead of being cut to
// 16 bits where the socket is opened.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace tesri::vantor {

inline constexpr std::int32_t kLargestPort = 65535;

template <typename Record>
auto portGetter(std::int32_t Record::*member) {
  return [member](const Record& self) { return self.*member; };
}

template <typename Record>
auto portSetter(std::int32_t Record::*member) {
  return [member](Record& self, std::int32_t port) {
    if (port < 0 || port > kLargestPort) {
      throw pybind11::value_error("port must lie in 0..65535, got " + std::to_string(port));
    }
    self.*member = port;
  };
}

}  // namespace tesri::vantor
