// WebRTC client over the simulated signalling rooms.

#include "tesri/sdk/gen2/webrtc_client.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "streams/stream_channel.h"
#include "transports/webrtc_rooms.h"

namespace tesri::sdk {
namespace {

// The number of most recent outgoing samples that get_waveform() reports; older samples are
// dropped.
constexpr std::size_t kWaveformSamples = 1024;

}  // namespace

// The room holds this listener by raw pointer from joinRoomAsClient() until the membership is
// released. The client's destructor releases it through stop_server() before impl_ goes away.
struct TesriGen2WebRtcClient::Impl final : public vandra::transports::RoomListener {
  explicit Impl(std::shared_ptr<WebRtcStreamDataInterface> data) : streamData(std::move(data)) {}

  // Called from the rooms with their lock held, and it does not take the mutex below.
  void onDeviceMessage(const zendel::SharedMessage& message) override {
    const vandra::streams::DeliveryOrigin tag(origin.load());
    streamData->onMessage(message);
  }
  void onDeviceLeft() override { streamData->onConnectionClosed(); }

  std::shared_ptr<WebRtcStreamDataInterface> streamData;
  // Tags the records of the current session, so that stopping withdraws them.
  std::atomic<vandra::streams::OriginId> origin{vandra::streams::DeliveryOrigin::fresh()};

  // Guards everything below; never held while the rooms deliver.
  mutable std::mutex mutex;
  WebRtcConfig config;
  std::unique_ptr<vandra::transports::RoomClientMembership> membership;
  bool micMuted = false;
  float volume = 1.0F;
  std::vector<float> waveform;
};

TesriGen2WebRtcClient::TesriGen2WebRtcClient(std::shared_ptr<WebRtcStreamDataInterface> streamData)
    : impl_(std::make_unique<Impl>(std::move(streamData))) {}

TesriGen2WebRtcClient::~TesriGen2WebRtcClient() { stop_server(); }

void TesriGen2WebRtcClient::set_server_config(WebRtcConfig config) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->config = std::move(config);
}

// Any earlier session is stopped first. The room and password are copied under the mutex, which is
// released for the join, because joining may deliver the room's calibration to this listener at
// once.
void TesriGen2WebRtcClient::start_server() {
  stop_server();
  std::string room;
  std::string password;
  {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    room = impl_->config.room_id;
    password = impl_->config.room_password;
  }
  auto membership = vandra::transports::joinRoomAsClient(room, password, impl_.get());
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->membership = std::move(membership);
}

// The membership is moved out under the mutex and released outside it. onConnectionClosed() is
// reported only when the session was linked to a device, so stopping an unlinked or already
// stopped session reports nothing.
void TesriGen2WebRtcClient::stop_server() {
  std::unique_ptr<vandra::transports::RoomClientMembership> membership;
  {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    membership = std::move(impl_->membership);
  }
  if (membership) {
    const bool wasLinked = membership->linked();
    membership.reset();  // no delivery after this
    // What the session queued and is not yet called back is dropped, so that
    // no callback of it runs once stop_server() has returned; the next
    // session tags its records anew.
    impl_->streamData->withdraw(impl_->origin.exchange(vandra::streams::DeliveryOrigin::fresh()));
    if (wasLinked) {
      impl_->streamData->onConnectionClosed();
    }
  }
}

bool TesriGen2WebRtcClient::is_connected() const {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->membership && impl_->membership->linked();
}

// Returns false when there is no session or no linked device.
bool TesriGen2WebRtcClient::send_data(const std::vector<std::uint8_t>& data) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->membership && impl_->membership->sendData(data);
}

// Audio is dropped when it is disabled or when the rate or channel count is zero. Muted input is
// replaced by silence of the same length, which is both sent and kept for the waveform. The
// waveform keeps the newest 1024 samples: 1000 held plus 100 new drops the oldest 76.
void TesriGen2WebRtcClient::push_audio(const std::vector<float>& pcm, std::uint32_t sample_rate,
                                       std::uint8_t channels) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->config.enable_audio || sample_rate == 0 || channels == 0) {
    return;
  }
  const std::vector<float> outgoing = impl_->micMuted ? std::vector<float>(pcm.size(), 0.0F) : pcm;
  auto& wave = impl_->waveform;
  wave.insert(wave.end(), outgoing.begin(), outgoing.end());
  if (wave.size() > kWaveformSamples) {
    wave.erase(wave.begin(), wave.end() - static_cast<std::ptrdiff_t>(kWaveformSamples));
  }
  if (impl_->membership) {
    impl_->membership->sendAudio(outgoing, sample_rate, channels);
  }
}

void TesriGen2WebRtcClient::set_mic_muted(bool muted) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->micMuted = muted;
}

void TesriGen2WebRtcClient::set_volume(float volume) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  // A NaN or infinite volume keeps the previous value; 1.5 is clamped to 1.
  impl_->volume = std::isfinite(volume) ? std::clamp(volume, 0.0F, 1.0F) : impl_->volume;
}

Waveform TesriGen2WebRtcClient::get_waveform() const {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  Waveform out;
  out.samples = impl_->waveform;
  double sum = 0.0;
  for (const float s : out.samples) {
    sum += static_cast<double>(s) * s;
  }
  // The level is the root mean square of the held samples. For example, 0.6 and -0.8 give
  // sqrt((0.36 + 0.64) / 2), about 0.71, and no samples give 0.
  out.level = out.samples.empty() ? 0.0F : static_cast<float>(std::sqrt(sum / out.samples.size()));
  return out;
}

}  // namespace tesri::sdk
