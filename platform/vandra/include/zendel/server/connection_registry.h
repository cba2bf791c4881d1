#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zendel::server {

// One live device connection of a server.
struct ConnectionInfo {
  std::string device_serial;
  std::string client_ip;
  std::string connection_id;
  // Steady-clock time of the connection's first request, nanoseconds.
  std::int64_t connected_at_ns = 0;
  std::uint64_t messages_received = 0;
  std::uint64_t bytes_received = 0;
};

// Something that knows its live device connections.
class ConnectionRegistry {
 public:
  virtual ~ConnectionRegistry() = default;
  // Snapshot of the live connections, oldest first.
  virtual std::vector<ConnectionInfo> connections() const = 0;
};

}  // namespace zendel::server
