#pragma once

#include <memory>

#include "tesri/sdk/device/streaming_client_observer.h"
#include "tesri/sdk/types.h"

namespace tesri::sdk {

// Receives a device's stream and delivers it to one observer, from the
// library's own threads.
class StreamingClient {
 public:
  // A client of the default device's stream.
  static std::shared_ptr<StreamingClient> create();

  virtual ~StreamingClient() = default;

  virtual void subscribe() = 0;
  // Stops delivery; returns once no handler of this client is running (unless
  // called from one of this client's own handlers).
  virtual void unsubscribe() = 0;
  virtual bool isSubscribed() = 0;
  virtual StreamingSubscriptionConfig subscriptionConfig() const = 0;
  virtual void setSubscriptionConfig(const StreamingSubscriptionConfig& config) = 0;
  virtual void setStreamingClientObserver(std::shared_ptr<StreamingClientObserver> observer) = 0;
};

}  // namespace tesri::sdk
