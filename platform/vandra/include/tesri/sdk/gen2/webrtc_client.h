#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tesri/sdk/gen2/webrtc_config.h"
#include "tesri/sdk/gen2/webrtc_stream_data_interface.h"

namespace tesri::sdk {

// WebRTC client of one device session. Build it on a WebRtcStreamDataInterface
// whose callbacks are registered, set the server configuration, then
// start_server(); the device's streams arrive through the interface until
// stop_server() or destruction. While no device is in the configured room the
// client waits for one (is_connected() is false).
class TesriGen2WebRtcClient {
 public:
  explicit TesriGen2WebRtcClient(std::shared_ptr<WebRtcStreamDataInterface> streamData);
  ~TesriGen2WebRtcClient();
  TesriGen2WebRtcClient(const TesriGen2WebRtcClient&) = delete;
  TesriGen2WebRtcClient& operator=(const TesriGen2WebRtcClient&) = delete;

  // Takes effect at the next start_server().
  void set_server_config(WebRtcConfig config);
  void start_server();
  void stop_server();
  bool is_connected() const;
  // Sends bytes to the device over the data channel; false when not connected.
  bool send_data(const std::vector<std::uint8_t>& data);
  // Sends interleaved PCM audio to the device (silence while the microphone is
  // muted; nothing when audio is disabled or not connected).
  void push_audio(const std::vector<float>& pcm, std::uint32_t sample_rate, std::uint8_t channels);
  void set_mic_muted(bool muted);
  // Playback volume of the device's audio, 0.0 to 1.0 (values outside are clamped).
  void set_volume(float volume);
  Waveform get_waveform() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tesri::sdk
