#pragma once

#include <memory>
#include <string>

#include "zendel/server/time_sync.h"

namespace zendel {

// The server's side of one device connection: who is at the other end and how
// its clock relates to ours. A transport hands it to the connection handler
// factory when the connection starts. Return paths are owned by shared
// owners of the transport; a holder that must outlive the factory call keeps a
// weak reference (weak_from_this) and checks isOpen().
class IZendelReturnPath : public std::enable_shared_from_this<IZendelReturnPath> {
 public:
  virtual ~IZendelReturnPath() = default;

  // Identifier of this connection; a reconnect of the same device gets a new one.
  virtual const std::string& connectionId() const = 0;
  // Serial number of the connected device.
  virtual const std::string& deviceSerial() const = 0;
  // The connection's clock mapping; lives as long as the return path.
  virtual ITimeSync& timeSync() = 0;
  // False once the connection has ended.
  virtual bool isOpen() const = 0;
};

}  // namespace zendel
