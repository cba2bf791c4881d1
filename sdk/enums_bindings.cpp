/*
 * Registers the SDK's enumerations, its logging level, the set_log_level function and the integer
 * error record on the Python module. Each bind function adds one name to the module and is called
 * once from the module's init function, in the fixed order listed there. The Python member names
 * are the strings given here and are what Python code compares against. Only CameraId exports its
 * values into the module's own namespace, and only StreamingDataType supports bitwise combination.
 */
#include <string>

#include "registration.h"

namespace py = pybind11;
namespace sdk = tesri::sdk;

// The level type comes from mirel::logging, not from the SDK namespace. It is registered before
// set_log_level, so the function's parameter type is already known when it is bound.
void bindLevel(py::module_& m) {
  using mirel::logging::Level;
  py::enum_<Level>(m, "Level")
      .value("Disabled", Level::Disabled)
      .value("Error", Level::Error)
      .value("Warning", Level::Warning)
      .value("Info", Level::Info)
      .value("Debug", Level::Debug)
      .value("Trace", Level::Trace);
}

// The call forwards straight to sdk::setLogLevel, with no throwOnError wrapper and no lock
// release.
void bindSetLogLevel(py::module_& m) { m.def("set_log_level", &sdk::setLogLevel); }

// Only the int instantiation of sdk::Error is exposed. Python can build one from (code, message),
// but both fields are read-only afterwards.
void bindError(py::module_& m) {
  using Error = sdk::Error<int>;
  py::class_<Error>(m, "Error")
      .def(py::init<int, std::string>())
      .def_readonly("code", &Error::code)
      .def_readonly("message", &Error::message);
}

// export_values also puts every member at module level, so both CameraId.Rgb and a bare Rgb on the
// module name the same value.
void bindCameraId(py::module_& m) {
  py::enum_<sdk::CameraId>(m, "CameraId")
      .value("Slam1", sdk::CameraId::Slam1)
      .value("Slam2", sdk::CameraId::Slam2)
      .value("Rgb", sdk::CameraId::Rgb)
      .value("EyeTrack", sdk::CameraId::EyeTrack)
      .value("Invalid", sdk::CameraId::Invalid)
      .export_values();
}

// Without export_values, the members are reachable only through the enum, for example
// TimeSyncMode.Ntp.
void bindTimeSyncMode(py::module_& m) {
  using T = sdk::TimeSyncMode;
  py::enum_<T>(m, "TimeSyncMode")
      .value("NotEnabled", T::NotEnabled)
      .value("Timecode", T::Timecode)
      .value("Ntp", T::Ntp)
      .value("TicSyncClient", T::TicSyncClient)
      .value("TicSyncServer", T::TicSyncServer);
}

// Unknown is listed as an ordinary member, so Python code has to test for it like any other value.
void bindConnectionQuality(py::module_& m) {
  using T = sdk::ConnectionQuality;
  py::enum_<T>(m, "ConnectionQuality")
      .value("Unknown", T::Unknown)
      .value("Good", T::Good)
      .value("Medium", T::Medium)
      .value("Bad", T::Bad);
}

// This enum has two members, WarmingUp and Stable.
void bindSynchronizationStability(py::module_& m) {
  using T = sdk::SynchronizationStability;
  py::enum_<T>(m, "SynchronizationStability").value("WarmingUp", T::WarmingUp).value("Stable", T::Stable);
}

// The Unknown member lets a state be reported even when none of the other four applies.
void bindRecordingState(py::module_& m) {
  using T = sdk::RecordingState;
  py::enum_<T>(m, "RecordingState")
      .value("Unknown", T::Unknown)
      .value("NotStarted", T::NotStarted)
      .value("Started", T::Started)
      .value("Recording", T::Recording)
      .value("Stopped", T::Stopped);
}

// The member names match RecordingState, but the two enums are separate Python types, so their
// values never compare equal to each other.
void bindStreamingState(py::module_& m) {
  using T = sdk::StreamingState;
  py::enum_<T>(m, "StreamingState")
      .value("Unknown", T::Unknown)
      .value("NotStarted", T::NotStarted)
      .value("Started", T::Started)
      .value("Streaming", T::Streaming)
      .value("Stopped", T::Stopped);
}

// Three interfaces are exposed, and their Python names keep the SDK's spelling.
void bindStreamingInterface(py::module_& m) {
  using T = sdk::StreamingInterface;
  py::enum_<T>(m, "StreamingInterface")
      .value("WifiStation", T::WifiStation)
      .value("Usb", T::Usb)
      .value("WifiSoftAp", T::WifiSoftAp);
}

// Each member maps one-to-one onto sdk::WifiAuthentication under the same name.
void bindWifiAuthentication(py::module_& m) {
  using T = sdk::WifiAuthentication;
  py::enum_<T>(m, "WifiAuthentication")
      .value("None", T::None)
      .value("Eap", T::Eap)
      .value("Wpa", T::Wpa)
      .value("Wep", T::Wep);
}

// Ok is the only member that reports success. The other three each name the point where
// reachability failed.
void bindReachabilityStatus(py::module_& m) {
  using T = sdk::ReachabilityStatus;
  py::enum_<T>(m, "ReachabilityStatus")
      .value("Ok", T::Ok)
      .value("VonnikServerUnreachable", T::VonnikServerUnreachable)
      .value("InternetUnreachable", T::InternetUnreachable)
      .value("RouterUnreachable", T::RouterUnreachable);
}

// These three modes are the only ones Python can see or pass in.
void bindDeviceMode(py::module_& m) {
  using T = sdk::DeviceMode;
  py::enum_<T>(m, "DeviceMode").value("Research", T::Research).value("Partner", T::Partner).value("Prototype", T::Prototype);
}

// This is a plain two-state enum, with no arithmetic and no exported values.
void bindDdsRpcState(py::module_& m) {
  using T = sdk::DdsRpcState;
  py::enum_<T>(m, "DdsRpcState").value("Off", T::Off).value("On", T::On);
}

// Every member is bound under its C++ name, so a code reported by the library appears in Python as
// a named member instead of a bare integer.
void bindErrorCode(py::module_& m) {
  using T = sdk::ErrorCode;
  py::enum_<T>(m, "ErrorCode")
      .value("ConnectionLost", T::ConnectionLost)
      .value("Adb", T::Adb)
      .value("UnknownError", T::UnknownError)
      .value("BadRequest", T::BadRequest)
      .value("UnsupportedMethod", T::UnsupportedMethod)
      .value("BatteryTooLow", T::BatteryTooLow)
      .value("BadArgument", T::BadArgument)
      .value("AuthenticationFailure", T::AuthenticationFailure)
      .value("TimedOut", T::TimedOut)
      .value("AlreadyInProgress", T::AlreadyInProgress)
      .value("InternalError", T::InternalError)
      .value("WifiNoNetwork", T::WifiNoNetwork)
      .value("WifiInvalidAuth", T::WifiInvalidAuth)
      .value("BadAccessToken", T::BadAccessToken)
      .value("DeviceWifiError", T::DeviceWifiError)
      .value("DeviceBleError", T::DeviceBleError)
      .value("WifiNoInternet", T::WifiNoInternet)
      .value("WifiAuthTimeout", T::WifiAuthTimeout)
      .value("WifiIpConfigFail", T::WifiIpConfigFail)
      .value("OperationNotAllowed", T::OperationNotAllowed)
      .value("FailedToStartRecording", T::FailedToStartRecording)
      .value("FailedToStopRecording", T::FailedToStopRecording)
      .value("RecordingInProgress", T::RecordingInProgress)
      .value("NoRecordingInProgress", T::NoRecordingInProgress)
      .value("InvalidRecordingProfile", T::InvalidRecordingProfile)
      .value("FailedToListRecordings", T::FailedToListRecordings)
      .value("FwUpdateInProgress", T::FwUpdateInProgress)
      .value("PrivacySwitchOn", T::PrivacySwitchOn)
      .value("RecordingNotFound", T::RecordingNotFound)
      .value("GpsRfcalInvalid", T::GpsRfcalInvalid)
      .value("InvalidDeviceCalibration", T::InvalidDeviceCalibration)
      .value("LowBatteryLevel", T::LowBatteryLevel)
      .value("LowDiskSpace", T::LowDiskSpace)
      .value("FailedToStartStreaming", T::FailedToStartStreaming)
      .value("FailedToStopStreaming", T::FailedToStopStreaming)
      .value("UploadAlreadyStarted", T::UploadAlreadyStarted)
      .value("UploadEmptyRecording", T::UploadEmptyRecording)
      .value("UploadEmptyMetadata", T::UploadEmptyMetadata)
      .value("UploadInvalidMetadata", T::UploadInvalidMetadata)
      .value("UploadVioProcessingFailed", T::UploadVioProcessingFailed)
      .value("WifiConnectionFailed", T::WifiConnectionFailed)
      .value("TimecodeNotReceived", T::TimecodeNotReceived)
      .value("NtpTimeSyncFailed", T::NtpTimeSyncFailed)
      .value("TicSyncWifiConfigFailed", T::TicSyncWifiConfigFailed)
      .value("TicSyncStatusFailed", T::TicSyncStatusFailed)
      .value("InvalidStreamingInterface", T::InvalidStreamingInterface)
      .value("UsbRndisConnectionFailed", T::UsbRndisConnectionFailed)
      .value("UsbNcmConnectionFailed", T::UsbNcmConnectionFailed)
      .value("PhoneGpsUpdateFailed", T::PhoneGpsUpdateFailed)
      .value("DdsDiscoveryFailed", T::DdsDiscoveryFailed)
      .value("SharedSessionIdNotReceived", T::SharedSessionIdNotReceived)
      .value("ThumbnailNotFound", T::ThumbnailNotFound)
      .value("DefaultRecordingProfileNotSet", T::DefaultRecordingProfileNotSet)
      .value("StreamingCertsInstallFailed", T::StreamingCertsInstallFailed)
      .value("StreamingCertsUninstallFailed", T::StreamingCertsUninstallFailed)
      .value("StreamingCertsNotFound", T::StreamingCertsNotFound)
      .value("DdsRpcSetEnabledFailed", T::DdsRpcSetEnabledFailed)
      .value("DdsRpcGetSessionIdFailed", T::DdsRpcGetSessionIdFailed)
      .value("DdsRpcUpdateSessionIdFailed", T::DdsRpcUpdateSessionIdFailed)
      .value("WifiScanConfigFailed", T::WifiScanConfigFailed)
      .value("StreamingNotAllowed", T::StreamingNotAllowed)
      .value("StreamingSetupFailed", T::StreamingSetupFailed)
      .value("NewFilenameExists", T::NewFilenameExists)
      .value("FileNotFound", T::FileNotFound)
      .value("InvalidFilename", T::InvalidFilename)
      .value("TlsClientCertsError", T::TlsClientCertsError);
}

// py::arithmetic together with the __or__ lambda lets Python combine data types, for example Rgb |
// Imu. The result is built by the C++ operator| on the enum, so a combination can be a value that
// has no member name.
void bindStreamingDataType(py::module_& m) {
  using T = sdk::StreamingDataType;
  py::enum_<T>(m, "StreamingDataType", py::arithmetic())
      .value("Unknown", T::Unknown)
      .value("Rgb", T::Rgb)
      .value("Slam", T::Slam)
      .value("EyeTrack", T::EyeTrack)
      .value("Audio", T::Audio)
      .value("Imu", T::Imu)
      .value("Magneto", T::Magneto)
      .value("Baro", T::Baro)
      .value("BatteryStatus", T::BatteryStatus)
      .value("TimeSync", T::TimeSync)
      .def("__or__", [](T a, T b) { return a | b; });
}
