#pragma once

// Python callback adaptors: turn a Python callable into the function object
// that a stream of zendel::oss::IOssStreamDataInterface takes. A bind function
// checks the callable, decides once whether it wants the device serial as the
// keyword argument `device_id`, and wraps it in a shared GilSafePythonObject
// (handed back through `made`).
// The function object it returns runs on a library thread: it takes the
// interpreter lock, converts the record with the bind function's own type
// cache, calls the callable, and reports a Python error on standard error.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tesri/common/python_references.h"
#include "zendel/oss/stream_data_interface.h"

namespace tesri::vantor {

using DeviceIdProvider = std::function<std::string()>;

// Where a bind function hands back the holder of the callable it wrapped, so
// that the interface's Python owner can show it to the cycle collector and
// drop it (tesri/common/collectable.h); nothing when null.
using MadeHolder = std::shared_ptr<tesri::common::PythonReferences>*;

// Yields the interface's device serial while it lives, "" afterwards; holds
// only a weak reference to it.
DeviceIdProvider makeDeviceIdProvider(const std::shared_ptr<zendel::oss::IOssStreamDataInterface>& interface);

// Whether the callable's signature has a parameter named `device_id`. Writes a
// warning and answers false when the signature cannot be read. Never throws.
bool callbackAcceptsDeviceId(const pybind11::object& callable);

// Number of positional parameters other than `device_id`; empty when the
// callable takes *args or its signature cannot be read. Never throws.
std::optional<std::size_t> countPositionalParameters(const pybind11::object& callable);

// Throws std::invalid_argument when the callable's positional arity is known
// and is not 2 (batch, config).
void checkTendrelBatchCallableArity(const pybind11::object& callable);

zendel::oss::DeviceCalibrationCallback bindPythonDeviceCalibCallback(const pybind11::object& callable,
                                                                     const DeviceIdProvider& provider,
                                                                     MadeHolder made = nullptr);
zendel::oss::ImageCallback bindPythonImageCallable(const pybind11::object& callable,
                                                   const DeviceIdProvider& provider, MadeHolder made = nullptr);
zendel::oss::AudioCallback bindPythonAudioCallable(const pybind11::object& callable,
                                                   const DeviceIdProvider& provider, MadeHolder made = nullptr);
zendel::oss::MotionCallback bindPythonMotionCallable(const pybind11::object& callable,
                                                     const DeviceIdProvider& provider, MadeHolder made = nullptr);
zendel::oss::MotionBatchCallback bindPythonMotionBatchCallable(const pybind11::object& callable,
                                                               const DeviceIdProvider& provider,
                                                               MadeHolder made = nullptr);
zendel::oss::BarometerCallback bindPythonBarometerCallable(const pybind11::object& callable,
                                                           const DeviceIdProvider& provider, MadeHolder made = nullptr);
zendel::oss::GpsCallback bindPythonGpsCallback(const pybind11::object& callable,
                                               const DeviceIdProvider& provider, MadeHolder made = nullptr);
zendel::oss::PpgCallback bindPythonPpgCallback(const pybind11::object& callable,
                                               const DeviceIdProvider& provider, MadeHolder made = nullptr);
zendel::oss::TendrelBatchCallback bindPythonTendrelBatchCallback(const pybind11::object& callable,
                                                                 const DeviceIdProvider& provider,
                                                                 MadeHolder made = nullptr);
zendel::oss::BluetoothBeaconCallback bindPythonBluetoothBeaconCallback(const pybind11::object& callable,
                                                                       const DeviceIdProvider& provider,
                                                                       MadeHolder made = nullptr);
zendel::oss::WifiBeaconCallback bindPythonWifiBeaconCallback(const pybind11::object& callable,
                                                             const DeviceIdProvider& provider,
                                                             MadeHolder made = nullptr);
zendel::oss::EyeGazeCallback bindPythonEyeGazeCallback(const pybind11::object& callable,
                                                       const DeviceIdProvider& provider, MadeHolder made = nullptr);
zendel::oss::HandPoseCallback bindPythonHandPoseCallback(const pybind11::object& callable,
                                                         const DeviceIdProvider& provider, MadeHolder made = nullptr);
zendel::oss::VioCallback bindPythonVioCallback(const pybind11::object& callable,
                                               const DeviceIdProvider& provider, MadeHolder made = nullptr);
zendel::oss::VioHighFreqCallback bindPythonVioHighFreqCallback(const pybind11::object& callable,
                                                               const DeviceIdProvider& provider,
                                                               MadeHolder made = nullptr);

// Generic binder of raw-message and time-domain-mapping callbacks: the
// arguments reach Python through the binding library's own conversions.
// Instantiated for zendel::oss::RawMessageCallback and
// zendel::oss::TimeDomainMappingCallback.
template <typename F>
F bindPythonCallback(const pybind11::object& callable, const DeviceIdProvider& provider, MadeHolder made = nullptr);

}  // namespace tesri::vantor
