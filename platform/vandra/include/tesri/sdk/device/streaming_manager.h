#pragma once

#include <memory>
#include <string>

#include "tesri/sdk/device/streaming_client.h"
#include "tesri/sdk/types.h"

namespace tesri::sdk {

// Starts and stops the device's live stream, holds its configuration and the
// client that receives the stream.
class StreamingManager {
 public:
  virtual ~StreamingManager() = default;

  virtual Result<void> startStreaming() = 0;
  virtual Result<void> stopStreaming() = 0;
  virtual Result<std::string> sensorsCalibration() = 0;
  virtual Result<StreamingState> streamingState() = 0;
  virtual Result<TicSyncStatus> ticSyncStatus() = 0;
  virtual void setStreamingConfig(const StreamingConfig& config) = 0;
  virtual StreamingConfig streamingConfig() const = 0;
  virtual std::shared_ptr<StreamingClient> streamingClient() = 0;
};

}  // namespace tesri::sdk
