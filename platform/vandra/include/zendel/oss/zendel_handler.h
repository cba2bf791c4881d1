#pragma once

#include "zendel/message.h"

namespace zendel {

// Receiver of one device connection's messages. A transport (HTTP server,
// WebRTC client, replay source) holds a shared owner of a handler per
// connection and calls it from its own thread. The stream data interfaces made
// by zendel::oss::IOssStreamDataInterface::create implement this interface, so
// a transport reaches one through a dynamic cast.
class IZendelHandler {
 public:
  virtual ~IZendelHandler() = default;

  // One message of the connection, in arrival order. Never throws; a message
  // that cannot be decoded is counted and dropped by the handler. May block
  // briefly while the handler queues the message.
  virtual void onMessage(const SharedMessage& message) = 0;

  // The connection has ended; no onMessage call follows for it. The handler
  // keeps delivering what it has already queued.
  virtual void onConnectionClosed() = 0;
};

}  // namespace zendel
