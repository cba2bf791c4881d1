/*
 * Numeric error codes shared by the device and the library, plus a helper that turns one into the
 * Error<int> that a failed Result carries. The codes fall into ranges: small values cover general
 * and Wi-Fi failures, 8xx covers recording and streaming, and 9xx covers upload, time sync,
 * certificates, DDS and file operations.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "tesri/sdk/types/error.h"

namespace tesri::sdk {

// Error codes of first-generation devices and of the library itself
// (negative values: transport-level failures).
enum class ErrorCode : std::int32_t {
  ConnectionLost = -2,
  Adb = -1,
  UnknownError = 0,
  BadRequest = 1,
  UnsupportedMethod = 2,
  BatteryTooLow = 3,
  BadArgument = 4,
  AuthenticationFailure = 5,
  TimedOut = 6,
  AlreadyInProgress = 7,
  InternalError = 9,
  WifiNoNetwork = 11,
  WifiInvalidAuth = 12,
  BadAccessToken = 13,
  DeviceWifiError = 14,
  DeviceBleError = 15,
  WifiNoInternet = 16,
  WifiAuthTimeout = 17,
  WifiIpConfigFail = 18,
  OperationNotAllowed = 19,
  FailedToStartRecording = 801,
  FailedToStopRecording = 802,
  RecordingInProgress = 803,
  NoRecordingInProgress = 804,
  InvalidRecordingProfile = 805,
  FailedToListRecordings = 806,
  FwUpdateInProgress = 807,
  PrivacySwitchOn = 808,
  RecordingNotFound = 809,
  GpsRfcalInvalid = 810,
  InvalidDeviceCalibration = 811,
  LowBatteryLevel = 812,
  LowDiskSpace = 813,
  FailedToStartStreaming = 814,
  FailedToStopStreaming = 815,
  UploadAlreadyStarted = 901,
  UploadEmptyRecording = 902,
  UploadEmptyMetadata = 903,
  UploadInvalidMetadata = 904,
  UploadVioProcessingFailed = 905,
  WifiConnectionFailed = 910,
  TimecodeNotReceived = 911,
  NtpTimeSyncFailed = 912,
  // Declaration order here is not numeric order (953 comes before 919); only the assigned values
  // matter when a code from the device is compared.
  TicSyncWifiConfigFailed = 953,
  TicSyncStatusFailed = 919,
  InvalidStreamingInterface = 913,
  UsbRndisConnectionFailed = 914,
  UsbNcmConnectionFailed = 915,
  PhoneGpsUpdateFailed = 916,
  DdsDiscoveryFailed = 917,
  SharedSessionIdNotReceived = 918,
  ThumbnailNotFound = 920,
  DefaultRecordingProfileNotSet = 930,
  StreamingCertsInstallFailed = 940,
  StreamingCertsUninstallFailed = 941,
  StreamingCertsNotFound = 942,
  DdsRpcSetEnabledFailed = 950,
  DdsRpcGetSessionIdFailed = 951,
  DdsRpcUpdateSessionIdFailed = 952,
  WifiScanConfigFailed = 954,
  StreamingNotAllowed = 960,
  StreamingSetupFailed = 961,
  NewFilenameExists = 970,
  FileNotFound = 971,
  InvalidFilename = 972,
  TlsClientCertsError = 980,
};

// Builds the error of a failed Result from one of the codes above.
inline Error<int> makeError(ErrorCode code, std::string message) {
  // The code is widened to int because Result's error type is Error<int>, which also holds device
  // codes outside this enum; for example, makeError(ErrorCode::TimedOut, "late") gives code 6 and
  // message "late".
  return Error<int>{static_cast<int>(code), std::move(message)};
}

}  // namespace tesri::sdk
