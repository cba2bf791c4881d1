#pragma once

#include <cstdint>
#include <string>

namespace tesri::sdk {

// Identity of a device as it reports it. `time` has no default:
// value-initialise the record (`DeviceInfo{}`) to start from zero.
struct DeviceInfo {
  std::string board;
  std::string bootloader;
  std::string brand;
  std::string device;
  std::string host;
  std::string id;
  std::string manufacturer;
  std::string model;
  std::string product;
  std::string serial;
  std::uint64_t time;
  std::string type;
  std::string user;
};

}  // namespace tesri::sdk
