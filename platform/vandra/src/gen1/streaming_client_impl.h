#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "gen1/delivery_channel.h"
#include "gen1/stream_source.h"
#include "tesri/sdk/device/streaming_client.h"

namespace vandra::gen1 {

// A streaming client of the simulator. Subscribing opens a delivery channel
// on the stream that `lookup` names at that moment (the client's device, or
// the default device for a client made by StreamingClient::create()).
class StreamingClientImpl final : public tesri::sdk::StreamingClient {
 public:
  using SourceLookup = std::function<std::shared_ptr<StreamSource>()>;

  explicit StreamingClientImpl(SourceLookup lookup);
  ~StreamingClientImpl() override;

  void subscribe() override;
  void unsubscribe() override;
  bool isSubscribed() override;
  tesri::sdk::StreamingSubscriptionConfig subscriptionConfig() const override;
  void setSubscriptionConfig(const tesri::sdk::StreamingSubscriptionConfig& config) override;
  void setStreamingClientObserver(std::shared_ptr<tesri::sdk::StreamingClientObserver> observer) override;

 private:
  const SourceLookup lookup_;
  mutable std::mutex mutex_;
  tesri::sdk::StreamingSubscriptionConfig config_;
  std::shared_ptr<tesri::sdk::StreamingClientObserver> observer_;
  std::shared_ptr<DeliveryChannel> channel_;
  std::shared_ptr<StreamSource> source_;
};

// Makes a client and enrols it for the stop at process exit.
std::shared_ptr<StreamingClientImpl> makeStreamingClient(StreamingClientImpl::SourceLookup lookup);

}  // namespace vandra::gen1
