/*
 * Implements one client connection to a simulated device whose state lives in a shared DeviceState
 * guarded by its own mutex, so every connection to the same device and the Registry see the same
 * recordings, streaming flags and configuration. Each public operation first calls enter, which
 * logs the call with the Registry and returns an injected or connection-lost error; only then does
 * it read or change the state under the lock. Streaming hands its real work to the streaming
 * transport outside the lock, and ended sessions are released through PendingRelease so that a
 * later start can wait for them. Recording and thumbnail contents are generated bytes, and
 * downloads copy what they need under the lock before writing files after it is released.
 */
#include "gen2/sim_device.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "gen2/recording_files.h"
#include "gen2/errors.h"

namespace vandra::gen2 {

using tesri::sdk::ErrorCode;
using zendel::sdk::Error;
using zendel::sdk::Result;

namespace {

using Lock = std::lock_guard<std::mutex>;

// Gives the name reported as StreamingInfo::streaming_interface; a value outside the listed cases
// falls through to "UNKNOWN".
const char* interfaceName(zendel_proto::StreamingInterface value) {
  switch (value) {
    case zendel_proto::WIFI_STA: return "WIFI_STA";
    case zendel_proto::USB_RNDIS: return "USB_RNDIS";
    case zendel_proto::USB_NCM: return "USB_NCM";
    case zendel_proto::WIFI_SAP: return "WIFI_SAP";
    case zendel_proto::WIFI_PROXY: return "WIFI_PROXY";
    case zendel_proto::WIFI_ANY: return "WIFI_ANY";
  }
  return "UNKNOWN";
}

// Recording bytes: a header naming the recording, then a deterministic
// pattern whose length grows with the recorded time (about 16 KiB per second).
std::vector<std::uint8_t> recordingBytes(const std::string& name, std::uint64_t durationMs) {
  const std::string header = "TESRI-SIM-RECORDING\n" + name + "\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  // The pattern length is 1024 bytes plus 16 per millisecond, capped at 4U << 20 = 4194304 bytes.
  // For example, 2000 ms gives 1024 + 32000 = 33024 bytes, a zero duration still gives 1024, and
  // the cap applies from 262080 ms on.
  const std::size_t body = std::min<std::uint64_t>(1024 + durationMs * 16, 4U << 20U);
  bytes.reserve(bytes.size() + body);
  // Mixes every byte of the name into the seed, so the body depends only on the name and its
  // length, and the same recording always yields the same bytes.
  std::uint32_t value = 2166136261U;
  for (const char c : name) value = (value ^ static_cast<std::uint8_t>(c)) * 16777619U;
  for (std::size_t i = 0; i < body; ++i) {
    // Each output byte is the top 8 bits of the state after a fixed multiply-add step; the 32-bit
    // unsigned arithmetic wraps, which is well defined.
    value = value * 1664525U + 1013904223U;
    bytes.push_back(static_cast<std::uint8_t>(value >> 24U));
  }
  return bytes;
}

// Builds a small file from fixed leading bytes, a text body naming the index and the recording,
// and fixed trailing bytes, so each index of a recording gets different content.
std::vector<std::uint8_t> thumbnailBytes(const std::string& name, int index) {
  std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0};
  const std::string body = "thumbnail " + std::to_string(index) + " of " + name;
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  return bytes;
}

// Sets how many files downloadAllThumbnails writes per recording, suffixed _0 through _2.
constexpr int kThumbnailsPerRecording = 3;

// Starts a recording on a locked device state; returns its name.
Result<std::string> beginRecording(DeviceState& state) {
  // The caller must hold state.mutex. The in-progress check comes before the allowed check, so a
  // running recording reports RecordingInProgress even when recording is disallowed.
  if (state.recording) return deviceError(ErrorCode::RecordingInProgress, "a recording is already in progress");
  if (!state.status.is_recording_allowed) return deviceError(ErrorCode::OperationNotAllowed, "recording is not allowed");
  // The counter advances on every successful start, including starts that use a configured name.
  // With counter 7, "%04llu" yields a name ending in "-0007".
  ++state.recordingCounter;
  std::string name;
  // A configured name is used only when it is non-empty; otherwise the name comes from the serial
  // and the counter.
  if (state.recordingConfig && !state.recordingConfig->recording_name.empty()) {
    name = state.recordingConfig->recording_name;
  } else {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "rec-%s-%04llu", state.identity.serial.c_str(),
                  static_cast<unsigned long long>(state.recordingCounter));
    name = buffer;
  }
  // Names are unique on the device.
  const auto taken = [&state](const std::string& candidate) {
    return std::any_of(state.recordings.begin(), state.recordings.end(),
                       [&candidate](const StoredRecording& r) { return r.name == candidate; });
  };
  // Suffixes are added to the original name, not stacked. If "a" and "a-2" are both stored, the
  // loop tries "a-2", then settles on "a-3".
  if (taken(name)) {
    const std::string base = name;
    for (int n = 2; taken(name); ++n) name = base + "-" + std::to_string(n);
  }
  state.recording = true;
  state.currentRecording = name;
  // The profile comes from the recording config when it names one, else from the status default;
  // it is kept for recordingStateOf and the metadata.
  state.currentProfile = state.recordingConfig && !state.recordingConfig->profile_name.empty()
                             ? state.recordingConfig->profile_name
                             : state.status.default_recording_profile;
  // Two clocks are kept on purpose: the wall-clock milliseconds are reported as the start time,
  // and the steady clock measures the duration in endRecording, so changes to the wall clock do
  // not alter a recording's length.
  state.recordingStartMs = nowMs();
  state.recordingStarted = std::chrono::steady_clock::now();
  return name;
}

// The caller must hold the lock with a recording in progress, which stopRecording checks. The
// duration is measured from recordingStarted, the recording is stored with JSON metadata and
// generated bytes, and the in-progress state is cleared.
void endRecording(DeviceState& state) {
  const auto durationMs = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - state.recordingStarted)
                                                         .count());
  // The metadata reads recordingConfig at stop time, and recording_type falls back to the
  // prototype type when no config was ever set.
  nlohmann::json metadata = {
      {"device_serial", state.identity.serial},
      {"profile", state.currentProfile},
      {"start_time_ms", state.recordingStartMs},
      {"duration_ms", durationMs},
      {"recording_type", state.recordingConfig ? static_cast<int>(state.recordingConfig->recording_type)
                                               : static_cast<int>(zendel_proto::RECORDING_TYPE_PROTOTYPE)},
  };
  // Recordings are appended in the order they stop, which is the order listRecordings and
  // downloadAllRecordings use.
  state.recordings.push_back(
      StoredRecording{state.currentRecording, metadata.dump(), recordingBytes(state.currentRecording, durationMs)});
  state.recording = false;
  state.currentRecording.clear();
}

// Matches the argument against the recording name. The caller must hold the lock, and the pointer
// into the vector stays valid only while the lock is held and the vector is unchanged; this is why
// downloads copy the recording before unlocking.
const StoredRecording* findRecording(const DeviceState& state, const std::string& uuid) {
  for (const auto& recording : state.recordings) {
    if (recording.name == uuid) return &recording;
  }
  return nullptr;
}

// Shared by recordingInfo, deleteRecording and downloadRecording when no stored recording has that
// name.
Error notFound(const std::string& uuid) { return deviceError(ErrorCode::RecordingNotFound, "recording not found: " + uuid); }

}  // namespace

// serial_ is read from state_ after the move. This works because state_ is declared, and so
// initialised, before serial_; the cached serial lets logging and error messages avoid the device
// lock.
SimDevice::SimDevice(std::shared_ptr<DeviceState> state, std::string connectionId, Deferrer defer)
    : state_(std::move(state)),
      serial_(state_->identity.serial),
      connectionId_(std::move(connectionId)),
      defer_(std::move(defer)) {}

namespace {
// An ended stream on its way out; the device counts it until it is gone, so
// the next start waits for the transport to let go of the device.
struct PendingRelease {
  // Counts the release under the device lock as soon as it is created, before any deferral, so
  // startStreaming sees it immediately.
  PendingRelease(std::shared_ptr<DeviceState> stateIn, std::shared_ptr<vandra::sim::Gen2StreamingSession> sessionIn)
      : state(std::move(stateIn)), session(std::move(sessionIn)) {
    const std::lock_guard<std::mutex> lock(state->mutex);
    ++state->pendingReleases;
  }
  // The session is dropped before the count goes down, so the count reaches zero only after the
  // session's destructor has finished. The notify comes after unlocking and wakes a startStreaming
  // waiting on released.
  ~PendingRelease() {
    session.reset();
    {
      const std::lock_guard<std::mutex> lock(state->mutex);
      --state->pendingReleases;
    }
    state->released.notify_all();
  }
  // Copying would add a second decrement with no matching increment, so each PendingRelease must
  // stay unique.
  PendingRelease(const PendingRelease&) = delete;
  PendingRelease& operator=(const PendingRelease&) = delete;

  std::shared_ptr<DeviceState> state;
  std::shared_ptr<vandra::sim::Gen2StreamingSession> session;
};

// Sets the longest time startStreaming waits for outstanding releases.
constexpr auto kReleaseWait = std::chrono::seconds(10);
}  // namespace

// A null session does nothing. The release is held in a shared_ptr so the lambda stays copyable,
// as std::function requires. If defer_ accepts the task, the session ends on the client's thread
// when the task runs or is destroyed; otherwise the last reference dies on return, on the caller's
// thread.
void SimDevice::releaseSession(std::shared_ptr<vandra::sim::Gen2StreamingSession> session) const {
  if (!session) return;
  auto pending = std::make_shared<PendingRelease>(state_, std::move(session));
  if (defer_ && defer_([pending]() mutable { pending.reset(); })) return;
  // No client thread to take it: released here when `pending` goes out of scope.
}

SimDevice::~SimDevice() = default;

bool SimDevice::connected() const { return connected_.load(); }

// The exchange makes only the first call act. Streaming is kept only when HTTP is the chosen mode
// and its config sets keep_streaming_on_disconnection, so WebRTC streams are always stopped.
void SimDevice::markDisconnected() {
  if (!connected_.exchange(false)) return;
  std::shared_ptr<vandra::sim::Gen2StreamingSession> session;
  {
    const Lock lock(state_->mutex);
    const bool keep = !state_->webRtcChosen && state_->httpConfig && state_->httpConfig->keep_streaming_on_disconnection;
    if (!keep && state_->streaming) {
      state_->streaming = false;
      session = std::move(state_->session);
    }
  }
  releaseSession(std::move(session));  // outside the device lock
}

// Every call is logged, including calls that then fail. An injected error takes precedence over
// the connection check. A device removed from or replaced in the Registry has present cleared, so
// its old connections fail here with ConnectionLost.
std::optional<Error> SimDevice::enter(const std::string& operation, std::vector<std::string> arguments) {
  auto& registry = Registry::instance();
  registry.logCall(serial_, operation, std::move(arguments));
  if (auto injected = registry.takeError(operation, serial_)) return injected;
  bool present = false;
  {
    const Lock lock(state_->mutex);
    present = state_->present;
  }
  if (!connected_.load() || !present) return deviceError(ErrorCode::ConnectionLost, "device " + serial_ + " is not connected");
  return std::nullopt;
}

std::string SimDevice::connectionId() const { return connectionId_; }

// Copies the status under the lock so the caller never reads shared state unlocked.
Result<tesri::sdk::DeviceStatus> SimDevice::status() {
  if (auto error = enter("status")) return *error;
  const Lock lock(state_->mutex);
  tesri::sdk::DeviceStatus copy = state_->status;
  return copy;
}

// Uses the serial cached at construction, so no lock is taken.
Result<std::string> SimDevice::serial() {
  if (auto error = enter("serial")) return *error;
  return serial_;
}

// The parameterless form always succeeds after enter and records the certificate name "default".
Result<void> SimDevice::installStreamingCerts() {
  if (auto error = enter("install_streaming_certs")) return *error;
  const Lock lock(state_->mutex);
  state_->certsInstalled = true;
  state_->certName = "default";
  return {};
}

Result<void> SimDevice::installStreamingCerts(const zendel::sdk::StreamingCertsPem& certs) {
  if (auto error = enter("install_streaming_certs", {certs.cert_name})) return *error;
  // Both the publisher cert and key must be non-empty, and this is checked before locking; an
  // empty cert_name is stored as "custom".
  if (certs.publisher_cert.empty() || certs.publisher_key.empty()) {
    return deviceError(ErrorCode::StreamingCertsInstallFailed, "publisher certificate and key are required");
  }
  const Lock lock(state_->mutex);
  state_->certsInstalled = true;
  state_->certName = certs.cert_name.empty() ? std::string("custom") : certs.cert_name;
  return {};
}

Result<void> SimDevice::uninstallStreamingCerts() {
  if (auto error = enter("uninstall_streaming_certs")) return *error;
  const Lock lock(state_->mutex);
  // Uninstalling fails when nothing is installed; a successful uninstall clears both the flag and
  // the name.
  if (!state_->certsInstalled) return deviceError(ErrorCode::StreamingCertsNotFound, "no streaming certificates installed");
  state_->certsInstalled = false;
  state_->certName.clear();
  return {};
}

// Works in three phases: it checks and waits under the lock, starts the transport with no lock
// held, then locks again to publish the new streaming state and session.
Result<void> SimDevice::startStreaming(bool record) {
  if (auto error = enter("start_streaming", {record ? "true" : "false"})) return *error;
  vandra::sim::Gen2StreamingDevice who{serial_, record};
  std::optional<zendel::sdk::HttpStreamingConfig> http;
  std::optional<zendel::sdk::WebRtcStreamingConfig> webRtc;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // The already-running check comes before the wait, so a second start fails at once instead of
    // waiting.
    if (state_->streaming) return deviceError(ErrorCode::AlreadyInProgress, "streaming is already running");
    // A stream that was just stopped may still hold the device's transport.
    state_->released.wait_for(lock, kReleaseWait, [this] { return state_->pendingReleases == 0; });
    // WebRTC is used only when it was the last mode chosen and its config exists. Otherwise the
    // HTTP config is used, or a default-constructed one, so exactly one of http and webRtc is set.
    if (state_->webRtcChosen && state_->webRtcConfig) {
      webRtc = state_->webRtcConfig;
    } else {
      http = state_->httpConfig.value_or(zendel::sdk::HttpStreamingConfig{});
    }
  }
  std::shared_ptr<vandra::sim::Gen2StreamingSession> session;
  // Without a transport, no session is created, but the device is still marked as streaming. A
  // transport failure is returned unchanged.
  if (auto transport = vandra::sim::gen2StreamingTransport()) {
    auto started = http ? transport->start(who, *http) : transport->start(who, *webRtc);
    if (!started.hasValue()) return started.error();
    session = std::move(started.value());
  }
  const Lock lock(state_->mutex);
  // With record set, an existing recording is kept; otherwise a new one starts, and its errors,
  // such as recording not allowed, are returned.
  if (record && !state_->recording) {
    auto begun = beginRecording(*state_);
    if (!begun.hasValue()) return begun.error();
  }
  state_->streaming = true;
  state_->streamingStartMs = nowMs();
  // The profile and interface are taken from whichever config started the stream.
  state_->streamingProfile = http ? http->profile_name : webRtc->profile_name;
  state_->streamingInterface = interfaceName(http ? http->streaming_interface : webRtc->streaming_interface);
  state_->session = std::move(session);
  return {};
}

// Stopping fails when nothing is streaming. The session is moved out under the lock and released
// afterwards through releaseSession.
Result<void> SimDevice::stopStreaming() {
  if (auto error = enter("stop_streaming")) return *error;
  std::shared_ptr<vandra::sim::Gen2StreamingSession> session;
  {
    const Lock lock(state_->mutex);
    if (!state_->streaming) return deviceError(ErrorCode::FailedToStopStreaming, "streaming is not running");
    state_->streaming = false;
    session = std::move(state_->session);
  }
  releaseSession(std::move(session));
  return {};
}

// Setters log directly and skip enter, so they work while disconnected and ignore injected errors.
// A null config is logged with an empty profile and otherwise ignored. Choosing HTTP keeps the
// stored WebRTC config for a later switch.
void SimDevice::setStreamingConfig(std::shared_ptr<zendel::sdk::HttpStreamingConfig> config) {
  Registry::instance().logCall(serial_, "set_streaming_config", {config ? config->profile_name : std::string()});
  if (!config) return;
  const Lock lock(state_->mutex);
  state_->httpConfig = *config;
  state_->webRtcChosen = false;
}

// Makes WebRTC the chosen mode for the next startStreaming; the HTTP config stays stored, and a
// null config is ignored after logging.
void SimDevice::setWebRtcStreamingConfig(std::shared_ptr<zendel::sdk::WebRtcStreamingConfig> config) {
  Registry::instance().logCall(serial_, "set_webrtc_streaming_config", {config ? config->profile_name : std::string()});
  if (!config) return;
  const Lock lock(state_->mutex);
  state_->webRtcConfig = *config;
  state_->webRtcChosen = true;
}

// The setting is logged and stored without the connection check; ntpSync reads it under the lock
// without logging.
void SimDevice::setNtpSync(bool enabled) {
  Registry::instance().logCall(serial_, "set_ntp_sync", {enabled ? "true" : "false"});
  const Lock lock(state_->mutex);
  state_->ntpSync = enabled;
}

bool SimDevice::ntpSync() const {
  const Lock lock(state_->mutex);
  return state_->ntpSync;
}

// Empty text is rejected with BadArgument, after enter has logged the call.
Result<void> SimDevice::renderTts(const std::string& text) {
  if (auto error = enter("render_tts", {text})) return *error;
  if (text.empty()) return deviceError(ErrorCode::BadArgument, "nothing to say");
  const Lock lock(state_->mutex);
  state_->ttsText = text;
  state_->ttsActive = true;
  return {};
}

// Succeeds even when nothing is playing; the last text is kept.
Result<void> SimDevice::stopTts() {
  if (auto error = enter("stop_tts")) return *error;
  const Lock lock(state_->mutex);
  state_->ttsActive = false;
  return {};
}

// A copy is stored. beginRecording reads its name and profile, and endRecording reads its
// recording type at stop time.
void SimDevice::setRecordingConfig(std::shared_ptr<zendel::sdk::RecordingConfig> config) {
  Registry::instance().logCall(serial_, "set_recording_config", {config ? config->profile_name : std::string()});
  if (!config) return;
  const Lock lock(state_->mutex);
  state_->recordingConfig = *config;
}

// On success, returns the recording name chosen by beginRecording, which may carry a numeric
// suffix.
Result<std::string> SimDevice::startRecording() {
  if (auto error = enter("start_recording")) return *error;
  const Lock lock(state_->mutex);
  return beginRecording(*state_);
}

Result<void> SimDevice::stopRecording() {
  if (auto error = enter("stop_recording")) return *error;
  const Lock lock(state_->mutex);
  // Stopping fails when no recording is running; otherwise the recording is stored through
  // endRecording.
  if (!state_->recording) return deviceError(ErrorCode::NoRecordingInProgress, "no recording in progress");
  endRecording(*state_);
  return {};
}

// Each entry reports the generated byte count as its size, together with the JSON metadata, in
// stored order.
Result<std::vector<tesri::sdk::RecordingInfo>> SimDevice::listRecordings() {
  if (auto error = enter("list_recordings")) return *error;
  const Lock lock(state_->mutex);
  std::vector<tesri::sdk::RecordingInfo> infos;
  infos.reserve(state_->recordings.size());
  for (const auto& recording : state_->recordings) {
    infos.push_back(tesri::sdk::RecordingInfo{recording.name, recording.bytes.size(), recording.metadata});
  }
  return infos;
}

Result<bool> SimDevice::isRecording() {
  if (auto error = enter("is_recording")) return *error;
  const Lock lock(state_->mutex);
  return state_->recording;
}

namespace {
// The caller holds the lock. Name, start time and profile are filled only while recording;
// otherwise they keep their default values.
zendel::sdk::RecordingState recordingStateOf(const DeviceState& state) {
  zendel::sdk::RecordingState result;
  result.is_recording = state.recording;
  if (state.recording) {
    result.recording_name = state.currentRecording;
    result.start_time_ms = state.recordingStartMs;
    result.profile_name = state.currentProfile;
  }
  return result;
}

// The caller holds the lock. The details are filled only while streaming, mirroring
// recordingStateOf.
zendel::sdk::StreamingInfo streamingInfoOf(const DeviceState& state) {
  zendel::sdk::StreamingInfo result;
  result.is_streaming = state.streaming;
  if (state.streaming) {
    result.start_time_ms = state.streamingStartMs;
    result.profile_name = state.streamingProfile;
    result.streaming_interface = state.streamingInterface;
  }
  return result;
}
}  // namespace

Result<zendel::sdk::RecordingState> SimDevice::getRecordingState() {
  if (auto error = enter("get_recording_state")) return *error;
  const Lock lock(state_->mutex);
  return recordingStateOf(*state_);
}

Result<bool> SimDevice::isStreaming() {
  if (auto error = enter("is_streaming")) return *error;
  const Lock lock(state_->mutex);
  return state_->streaming;
}

Result<zendel::sdk::StreamingInfo> SimDevice::getStreamingInfo() {
  if (auto error = enter("get_streaming_info")) return *error;
  const Lock lock(state_->mutex);
  return streamingInfoOf(*state_);
}

// Both parts are read under one lock, so they describe the same moment.
Result<zendel::sdk::DeviceSessionState> SimDevice::getDeviceSessionState() {
  if (auto error = enter("get_device_session_state")) return *error;
  const Lock lock(state_->mutex);
  return zendel::sdk::DeviceSessionState{recordingStateOf(*state_), streamingInfoOf(*state_)};
}

// The result is chosen in order: stats set explicitly when dataQualityStatsGiven is true, then a
// message built from the transport's drop count, then the stored default. The transport is queried
// with no device lock held.
Result<std::string> SimDevice::getDataQualityStats() {
  if (auto error = enter("get_data_quality_stats")) return *error;
  {
    const Lock lock(state_->mutex);
    if (state_->dataQualityStatsGiven) return state_->dataQualityStats;
  }
  // The device counts what its streams lost on the way out as messages, not
  // by kind: it claims no count it does not have.
  const auto transport = vandra::sim::gen2StreamingTransport();
  // Without a transport, the drop count is zero and the stored stats are returned.
  const std::uint64_t dropped = transport ? transport->messagesDropped(serial_) : 0;
  if (dropped > 0) {
    return "device " + serial_ + ": " + std::to_string(dropped) +
           " streamed messages dropped before reaching the streaming endpoint (frames and imu samples among "
           "them not counted apart)";
  }
  const Lock lock(state_->mutex);
  return state_->dataQualityStats;
}

// Only checks that a recording with that name exists.
Result<void> SimDevice::recordingInfo(const std::string& uuid) {
  if (auto error = enter("recording_info", {uuid})) return *error;
  const Lock lock(state_->mutex);
  if (findRecording(*state_, uuid) == nullptr) return notFound(uuid);
  return {};
}

// Recording names are kept unique by beginRecording, so at most one entry matches and is erased.
Result<void> SimDevice::deleteRecording(const std::string& uuid) {
  if (auto error = enter("delete_recording", {uuid})) return *error;
  const Lock lock(state_->mutex);
  auto& recordings = state_->recordings;
  const auto it = std::find_if(recordings.begin(), recordings.end(),
                               [&uuid](const StoredRecording& r) { return r.name == uuid; });
  if (it == recordings.end()) return notFound(uuid);
  recordings.erase(it);
  return {};
}

// Copies the recording and the conflict action under the lock, then resolves the folder and writes
// "<sanitized name>.brell" after unlocking, so a deletion during the write does not affect the
// copy.
Result<void> SimDevice::downloadRecording(const std::string& uuid, const std::string& outputPath) {
  if (auto error = enter("download_recording", {uuid, outputPath})) return *error;
  StoredRecording copy;
  zendel::sdk::FileConflictAction action{};
  {
    const Lock lock(state_->mutex);
    const auto* recording = findRecording(*state_, uuid);
    if (recording == nullptr) return notFound(uuid);
    copy = *recording;
    action = state_->conflictAction;
  }
  auto folder = downloadFolder(outputPath);
  if (!folder.hasValue()) return folder.error();
  auto written = writeDownload(folder.value(), sanitizeFileName(copy.name) + ".brell", copy.bytes, action);
  if (!written.hasValue()) return written.error();
  return {};
}

// Takes a snapshot of every recording, then writes them in stored order. The first failure is
// returned and files already written remain. With no recordings, only the folder is checked.
Result<void> SimDevice::downloadAllRecordings(const std::string& outputPath) {
  if (auto error = enter("download_all_recordings", {outputPath})) return *error;
  std::vector<StoredRecording> copies;
  zendel::sdk::FileConflictAction action{};
  {
    const Lock lock(state_->mutex);
    copies = state_->recordings;
    action = state_->conflictAction;
  }
  auto folder = downloadFolder(outputPath);
  if (!folder.hasValue()) return folder.error();
  for (const auto& recording : copies) {
    auto written = writeDownload(folder.value(), sanitizeFileName(recording.name) + ".brell", recording.bytes, action);
    if (!written.hasValue()) return written.error();
  }
  return {};
}

// Clears the list whether or not it was empty; any recording in progress is not affected.
Result<void> SimDevice::deleteAllRecordings() {
  if (auto error = enter("delete_all_recordings")) return *error;
  const Lock lock(state_->mutex);
  state_->recordings.clear();
  return {};
}

// A missing recording reports ThumbnailNotFound rather than RecordingNotFound. The file is
// "<sanitized uuid>.jpg" with the index-0 contents.
Result<void> SimDevice::downloadThumbnail(const std::string& uuid, const std::string& outputPath) {
  if (auto error = enter("download_thumbnail", {uuid, outputPath})) return *error;
  zendel::sdk::FileConflictAction action{};
  {
    const Lock lock(state_->mutex);
    if (findRecording(*state_, uuid) == nullptr) return deviceError(ErrorCode::ThumbnailNotFound, "no thumbnail for " + uuid);
    action = state_->conflictAction;
  }
  auto folder = downloadFolder(outputPath);
  if (!folder.hasValue()) return folder.error();
  auto written = writeDownload(folder.value(), sanitizeFileName(uuid) + ".jpg", thumbnailBytes(uuid, 0), action);
  if (!written.hasValue()) return written.error();
  return {};
}

// Writes kThumbnailsPerRecording files named "<sanitized uuid>_<index>.jpg" and stops at the first
// failed write.
Result<void> SimDevice::downloadAllThumbnails(const std::string& uuid, const std::string& outputDir) {
  if (auto error = enter("download_all_thumbnails", {uuid, outputDir})) return *error;
  zendel::sdk::FileConflictAction action{};
  {
    const Lock lock(state_->mutex);
    if (findRecording(*state_, uuid) == nullptr) return deviceError(ErrorCode::ThumbnailNotFound, "no thumbnails for " + uuid);
    action = state_->conflictAction;
  }
  auto folder = downloadFolder(outputDir);
  if (!folder.hasValue()) return folder.error();
  for (int index = 0; index < kThumbnailsPerRecording; ++index) {
    const std::string name = sanitizeFileName(uuid) + "_" + std::to_string(index) + ".jpg";
    auto written = writeDownload(folder.value(), name, thumbnailBytes(uuid, index), action);
    if (!written.hasValue()) return written.error();
  }
  return {};
}

// The action is logged as its integer value and applies to downloads started afterwards.
void SimDevice::setFileConflictAction(zendel::sdk::FileConflictAction action) {
  Registry::instance().logCall(serial_, "set_file_conflict_action", {std::to_string(static_cast<int>(action))});
  const Lock lock(state_->mutex);
  state_->conflictAction = action;
}

// Returns a copy of the profile map made under the lock.
Result<std::map<std::string, zendel::sdk::DataFlowProfileList>> SimDevice::deviceProfiles() {
  if (auto error = enter("device_profiles")) return *error;
  const Lock lock(state_->mutex);
  return state_->profiles;
}

}  // namespace vandra::gen2
