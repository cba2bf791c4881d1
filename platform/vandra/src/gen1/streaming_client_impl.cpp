/*
 * Implements the simulator's streaming client. subscribe asks the lookup for a source outside the
 * lock, swaps in a fresh DeliveryChannel under the mutex, then starts it and attaches it to the
 * source, or delivers a ConnectionLost failure when there is none. unsubscribe takes the channel
 * and source out under the lock and detaches and stops them after releasing it. A channel whose
 * madeHere() is false is passed to threads::keepForever instead of being reused or stopped. The
 * stored config and observer seed each new channel, and observer changes also reach a live one.
 */
#include "gen1/streaming_client_impl.h"

#include <utility>

#include "gen1/registry.h"

namespace vandra::gen1 {

using tesri::sdk::ErrorCode;
using tesri::sdk::StreamingClientObserver;
using tesri::sdk::StreamingSubscriptionConfig;

StreamingClientImpl::StreamingClientImpl(SourceLookup lookup) : lookup_(std::move(lookup)) {}

StreamingClientImpl::~StreamingClientImpl() { unsubscribe(); }

void StreamingClientImpl::subscribe() {
  // The lookup runs before mutex_ is taken, so a lookup that locks the device state is not nested
  // inside this client's lock.
  std::shared_ptr<StreamSource> source = lookup_();
  std::shared_ptr<DeliveryChannel> channel;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A channel made in this process means the client is already subscribed, so a second subscribe
    // does nothing.
    if (channel_ && channel_->madeHere()) {
      return;
    }
    // In a forked child the parent's subscription does not deliver (its
    // thread stayed in the parent): subscribing again starts a new one.
    if (channel_) {
      threads::keepForever(std::move(channel_));
    }
    // The channel takes the config and observer current at this moment, so a later
    // setSubscriptionConfig affects only the next subscribe.
    channel_ = std::make_shared<DeliveryChannel>(config_, observer_);
    source_ = source;
    channel = channel_;
  }
  // Starting and attaching happen after the lock is released, so the channel and source calls do
  // not run under mutex_.
  channel->start();
  if (source) {
    source->addSink(channel);
  } else {
    // With no source, the channel still exists and isSubscribed reports true; the observer gets
    // the failure instead of data.
    channel->deliver(FailureEvent{ErrorCode::ConnectionLost, "No device to stream from"});
  }
}

void StreamingClientImpl::unsubscribe() {
  std::shared_ptr<DeliveryChannel> channel;
  std::shared_ptr<StreamSource> source;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Moving both out leaves the client unsubscribed at once, so a second unsubscribe (the
    // destructor's, say) finds nulls and does nothing.
    channel = std::move(channel_);
    source = std::move(source_);
  }
  if (source && channel) {
    // The channel is detached before it is stopped, so the source stops handing it data first.
    source->removeSink(channel.get());
  }
  if (channel && !channel->madeHere()) {
    threads::keepForever(std::move(channel));  // a fork parent's: nothing runs here
  } else if (channel) {
    channel->stop();
  }
}

bool StreamingClientImpl::isSubscribed() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return channel_ != nullptr;
}

StreamingSubscriptionConfig StreamingClientImpl::subscriptionConfig() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

void StreamingClientImpl::setSubscriptionConfig(const StreamingSubscriptionConfig& config) {
  const std::lock_guard<std::mutex> lock(mutex_);
  config_ = config;
}

void StreamingClientImpl::setStreamingClientObserver(std::shared_ptr<StreamingClientObserver> observer) {
  std::shared_ptr<StreamingClientObserver> previous;
  std::shared_ptr<DeliveryChannel> channel;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The old observer stays alive in `previous` until the function returns, so its destructor
    // runs after the lock is released.
    previous = std::exchange(observer_, observer);
    channel = channel_;
  }
  // Only a channel made in this process gets the new observer; a fork parent's channel is left
  // untouched.
  if (channel && channel->madeHere()) {
    channel->setObserver(std::move(observer));
  }
  // `previous` goes here, outside the lock.
}

std::shared_ptr<StreamingClientImpl> makeStreamingClient(StreamingClientImpl::SourceLookup lookup) {
  auto client = std::make_shared<StreamingClientImpl>(std::move(lookup));
  Registry::instance().enrolClient(client);
  return client;
}

}  // namespace vandra::gen1

namespace tesri::sdk {

std::shared_ptr<StreamingClient> StreamingClient::create() {
  // The lookup asks the registry again on every call, so the default device is chosen at each
  // subscribe, not at create.
  return vandra::gen1::makeStreamingClient([] { return vandra::gen1::Registry::instance().defaultStream(); });
}

}  // namespace tesri::sdk
