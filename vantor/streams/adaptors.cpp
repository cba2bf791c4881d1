/*
 * Wraps Python callables as zendel::oss stream callbacks. Each bind function checks the callable,
 * builds an AdaptorClosure around a GIL-safe holder of it, and returns a lambda that the library
 * calls with each record. On each call, runCallback enters tesri::common::deliver; under the
 * interpreter lock the record is converted to Python objects through the bind function's type
 * cache, and the callable is called. When a device-id provider was given and the callable has a
 * device_id parameter, the device serial is passed as that keyword. A Python error is printed to
 * stderr, then thrown into the library thread or dropped, depending on the stream.
 */
#include "streams/adaptors.h"

#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "streams/type_cache.h"
#include "tesri/common/delivery.h"
#include "tesri/common/lock_release.h"
#include "tesri/common/py_values.h"
#include "tesri/common/python_holders.h"

namespace py = pybind11;

namespace tesri::vantor {

namespace {

using tesri::common::GilSafePythonObject;

// The Python text of a sensor label or a device serial, made once and reused
// while the text stays the same (every sample of one sensor carries the same
// label, every sample of one device the same serial). Used
// only with the interpreter lock held; may be released on any thread.
class LabelText {
 public:
  // Rebuilds the Python string only when the label differs from the last one, so a run of samples
  // with the same label shares one string; a new label replaces the holder, and copies of the
  // closure see the new one through the shared pointer.
  py::object get(const std::string& label) {
    if (!text_ || label != label_) {
      text_ = std::make_shared<GilSafePythonObject>(pyvalue::of(label));
      label_ = label;
    }
    return text_->get();
  }

 private:
  std::string label_;
  std::shared_ptr<GilSafePythonObject> text_;
};

// State of one registration: the callable's holder, whether it takes
// `device_id`, the provider of the serial and its Python text. Copies share
// the holder and the text.
struct AdaptorClosure {
  std::shared_ptr<GilSafePythonObject> holder;
  bool acceptsDeviceId;
  const DeviceIdProvider deviceIdProvider;
  // Null unless acceptsDeviceId; it is read only on that path.
  std::shared_ptr<LabelText> deviceIdText;
};

void requireCallable(const py::object& callable) {
  // Checked at bind time, so a non-callable is refused before any callback exists.
  if (PyCallable_Check(callable.ptr()) == 0) throw std::runtime_error("Object passed is not callable.");
}

AdaptorClosure makeClosure(const py::object& callable, const DeviceIdProvider& provider, MadeHolder made) {
  // When made is given, the same holder is stored through it, so the caller shares the holder with
  // every copy of the returned callback.
  auto holder = std::make_shared<GilSafePythonObject>(callable);
  if (made != nullptr) *made = holder;
  // The signature is inspected only when a provider exists; without one, device_id is never
  // passed.
  const bool acceptsDeviceId = static_cast<bool>(provider) && callbackAcceptsDeviceId(callable);
  return AdaptorClosure{std::move(holder), acceptsDeviceId, provider,
                        acceptsDeviceId ? std::make_shared<LabelText>() : nullptr};
}

// ("device_id",): keyword names of a vectorcall; made once, kept for the
// process's life.
PyObject* deviceIdKeywordNames() {
  // A function-local static is built once, even when first calls run concurrently; if building
  // throws, the next call tries again. The tuple is never released.
  static PyObject* const names = [] {
    PyObject* tuple = Py_BuildValue("(s)", "device_id");
    if (tuple == nullptr) throw py::error_already_set();
    return tuple;
  }();
  return names;
}

// Calls the callable with the positional arguments (and `device_id` when the
// closure says so). Needs the interpreter lock; raises error_already_set.
template <std::size_t N>
void callPython(const AdaptorClosure& closure, const py::object& callable, std::array<py::object, N>&& args) {
  if (!closure.acceptsDeviceId) {
    tesri::common::callPython(callable, std::move(args));
    return;
  }
  // With device_id the arguments grow by one: e.g. N = 2 gives three slots, the call gets 2 as its
  // positional count, and the third slot is matched to the keyword name device_id.
  std::array<py::object, N + 1> withDeviceId;
  for (std::size_t i = 0; i < N; ++i) withDeviceId[i] = std::move(args[i]);
  // The serial is asked for on every call, but it becomes a new Python string only when it
  // changed.
  withDeviceId[N] = closure.deviceIdText->get(closure.deviceIdProvider());
  const tesri::common::CallArguments<N + 1> owned(std::move(withDeviceId));
  tesri::common::callPython(callable.ptr(), owned.data(), N, deviceIdKeywordNames());
}

// Writes the error lines. Inside a run of deliveries the run still holds the
// interpreter lock; it is let go while writing.
void reportPythonError(const char* kindLine, const std::string& text) {
  const auto write = [kindLine, &text] {
    std::fputs(kindLine, stderr);
    std::fputs(text.c_str(), stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
  };
  // PyGILState_Check is nonzero when this thread holds the lock, which is the case inside a
  // delivery.
  if (PyGILState_Check() != 0) {
    tesri::common::withoutLock(write);
  } else {
    write();
  }
}

// One delivery: build the arguments and call, under the lock (see
// tesri::common::deliver), with a reference of its own to the callable: the
// collector may drop the holder's meanwhile, and from then on deliveries do
// nothing. A Python error is reported and then raised into the library thread
// as a C++ error, or dropped when `swallow` is set.
template <typename BuildArgs>
void runCallback(const AdaptorClosure& closure, const char* kindLine, bool swallow, BuildArgs&& buildArgs) {
  const std::optional<std::string> error = tesri::common::deliver([&closure, &buildArgs] {
    const tesri::common::DeliveryReference callable(closure.holder->get());
    // None means the holder no longer has the callable: no arguments are built, so the record is
    // not moved or converted, and nothing is called.
    if (callable.isNone()) return;
    callPython(closure, callable.object(), buildArgs());
  });
  // No error text means nothing is reported or thrown.
  if (!error) return;
  reportPythonError(kindLine, *error);
  // The thrown error carries the same text that was just printed.
  if (!swallow) throw std::runtime_error(*error);
}

// Device calibration and motion batch callbacks swallow errors; every other stream raises.
constexpr bool kRaise = false;
constexpr bool kSwallow = true;

}  // namespace

// ---------------------------------------------------------------- supporting functions

DeviceIdProvider makeDeviceIdProvider(const std::shared_ptr<zendel::oss::IOssStreamDataInterface>& interface) {
  // The provider keeps only a weak reference, so it never keeps the interface alive; once the
  // interface is gone it returns an empty string.
  std::weak_ptr<zendel::oss::IOssStreamDataInterface> weak = interface;
  return [weak = std::move(weak)]() -> std::string {
    if (const auto alive = weak.lock()) return alive->deviceSerial();
    return std::string();
  };
}

bool callbackAcceptsDeviceId(const py::object& callable) {
  try {
    const py::object inspect = py::module_::import("inspect");
    const py::object signature = inspect.attr("signature")(callable);
    py::object parameters = signature.attr("parameters");
    // signature.parameters is a mapping but not a dict, so it is copied into one for
    // PyDict_Contains, where 1 means found and -1 would mean an error.
    if (!PyDict_Check(parameters.ptr())) parameters = py::dict(parameters);
    return PyDict_Contains(parameters.ptr(), py::str("device_id").ptr()) == 1;
  } catch (...) {
    PyErr_Clear();
    std::fputs(
        "[WARN] callbackAcceptsDeviceId: inspect.signature() failed, registering callback without device_id "
        "support\n",
        stderr);
    std::fflush(stderr);
    return false;
  }
}

// Counts the parameters that can be filled by position, leaving out device_id. E.g. (batch,
// config, device_id=None) gives 2, and keyword-only parameters are not counted. *args gives
// nullopt, since then any count fits.
std::optional<std::size_t> countPositionalParameters(const py::object& callable) {
  try {
    const py::object inspect = py::module_::import("inspect");
    const py::object signature = inspect.attr("signature")(callable);
    const py::object parameterClass = inspect.attr("Parameter");
    const py::object varPositional = parameterClass.attr("VAR_POSITIONAL");
    const py::object positionalOnly = parameterClass.attr("POSITIONAL_ONLY");
    const py::object positionalOrKeyword = parameterClass.attr("POSITIONAL_OR_KEYWORD");
    std::size_t count = 0;
    for (const py::handle parameter : signature.attr("parameters").attr("values")()) {
      const py::object kind = parameter.attr("kind");
      if (kind.equal(varPositional)) return std::nullopt;
      if (kind.equal(positionalOnly) || kind.equal(positionalOrKeyword)) {
        if (parameter.attr("name").cast<std::string>() != "device_id") ++count;
      }
    }
    return count;
  } catch (...) {
    // A failure also gives nullopt, meaning the count is unknown.
    PyErr_Clear();
    return std::nullopt;
  }
}

void checkTendrelBatchCallableArity(const py::object& callable) {
  const std::optional<std::size_t> count = countPositionalParameters(callable);
  // An unknown count passes; only a known count other than 2 is refused.
  if (count && *count != 2) {
    throw std::invalid_argument(
        "register_tendrel_batch_callback expects a callable taking (batch, config); the one passed takes " +
        std::to_string(*count) +
        " positional argument(s). `config` is a TendrelBatchConfiguration carrying the band's EMG and IMU "
        "calibration.");
  }
}

// ---------------------------------------------------------------- typed bind functions

zendel::oss::DeviceCalibrationCallback bindPythonDeviceCalibCallback(const py::object& callable,
                                                                     const DeviceIdProvider& provider, MadeHolder made) {
  requireCallable(callable);
  // Each bind function has its own static site; the lambda keeps only the cache pointer taken
  // here.
  static TypeCacheSite site;
  const PythonTypeCache* cache = &typeCacheAt(site);
  return [closure = makeClosure(callable, provider, made), cache](velkin::tools::calibration::DeviceCalibration&& c) {
    runCallback(closure, "Error calling device calibration Python function\n", kSwallow,
            [&] { return std::array<py::object, 1>{cache->toPython(c)}; });
  };
}

zendel::oss::ImageCallback bindPythonImageCallable(const py::object& callable, const DeviceIdProvider& provider, MadeHolder made) {
  requireCallable(callable);
  static TypeCacheSite site;
  const PythonTypeCache* cache = &typeCacheAt(site);
  return [closure = makeClosure(callable, provider, made), cache](std::pair<dp::ImageData, dp::ImageDataRecord>&& in) {
    runCallback(closure, "Error calling image Python function\n", kRaise, [&] {
      // The input is moved only after the callable is known to be alive; the image data is moved
      // into its conversion, and the record is converted from the local copy.
      std::pair<dp::ImageData, dp::ImageDataRecord> local(std::move(in));
      py::object image = cache->toPython(std::move(local.first));
      return std::array<py::object, 2>{std::move(image), cache->toPython(local.second)};
    });
  };
}

zendel::oss::AudioCallback bindPythonAudioCallable(const py::object& callable, const DeviceIdProvider& provider, MadeHolder made) {
  requireCallable(callable);
  static TypeCacheSite site;
  const PythonTypeCache* cache = &typeCacheAt(site);
  return [closure = makeClosure(callable, provider, made), cache](std::pair<dp::AudioData, dp::AudioDataRecord>&& in,
                                                            std::uint8_t value8, std::uint32_t /*value32*/) {
    runCallback(closure, "Error calling audio Python function\n", kRaise, [&] {
      const std::pair<dp::AudioData, dp::AudioDataRecord> local(std::move(in));
      return std::array<py::object, 3>{cache->toPython(local.first), cache->toPython(local.second),
                                       pyvalue::of(value8)};
    });
  };
}

zendel::oss::MotionCallback bindPythonMotionCallable(const py::object& callable, const DeviceIdProvider& provider, MadeHolder made) {
  requireCallable(callable);
  static TypeCacheSite site;
  const PythonTypeCache* cache = &typeCacheAt(site);
  // labels is shared by copies of this callback and reuses the label's Python string across
  // samples.
  return [closure = makeClosure(callable, provider, made), cache, labels = std::make_shared<LabelText>()](
             dp::MotionData&& m, const std::string& label) {
    runCallback(closure, "Error calling motion Python function\n", kRaise,
            [&] { return std::array<py::object, 2>{cache->toPython(m), labels->get(label)}; });
  };
}

zendel::oss::MotionBatchCallback bindPythonMotionBatchCallable(const py::object& callable,
                                                               const DeviceIdProvider& provider, MadeHolder made) {
  requireCallable(callable);
  static TypeCacheSite site;
  const PythonTypeCache* cache = &typeCacheAt(site);
  return [closure = makeClosure(callable, provider, made), cache, labels = std::make_shared<LabelText>()](
             std::vector<dp::MotionData>&& batch, const std::string& label) {
    runCallback(closure, "Error calling motion Python function\n", kSwallow, [&] {
      // The list is made with batch.size() empty slots and each slot is filled once;
      // PyList_SET_ITEM takes over the reference, hence release().
      py::object list = pyvalue::steal(PyList_New(static_cast<Py_ssize_t>(batch.size())));
      for (std::size_t i = 0; i < batch.size(); ++i) {
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), cache->toPython(batch[i]).release().ptr());
      }
      return std::array<py::object, 2>{std::move(list), labels->get(label)};
    });
  };
}

namespace {

// The bind functions of single-record streams differ only in the record type,
// the error line and their cache.
template <typename Record>
std::function<void(Record&&)> bindSingleRecord(const py::object& callable, const DeviceIdProvider& provider,
                                               MadeHolder made, TypeCacheSite& site, const char* kindLine) {
  // site is the calling bind function's own static, so each record type keeps its own cache.
  requireCallable(callable);
  const PythonTypeCache* cache = &typeCacheAt(site);
  return [closure = makeClosure(callable, provider, made), cache, kindLine](Record&& record) {
    runCallback(closure, kindLine, kRaise, [&] { return std::array<py::object, 1>{cache->toPython(record)}; });
  };
}

}  // namespace

zendel::oss::BarometerCallback bindPythonBarometerCallable(const py::object& callable,
                                                           const DeviceIdProvider& provider, MadeHolder made) {
  static TypeCacheSite site;
  return bindSingleRecord<dp::BarometerData>(callable, provider, made, site, "Error calling baro Python function\n");
}

zendel::oss::GpsCallback bindPythonGpsCallback(const py::object& callable, const DeviceIdProvider& provider, MadeHolder made) {
  static TypeCacheSite site;
  return bindSingleRecord<dp::GpsData>(callable, provider, made, site, "Error calling GPS Python function\n");
}

zendel::oss::PpgCallback bindPythonPpgCallback(const py::object& callable, const DeviceIdProvider& provider, MadeHolder made) {
  static TypeCacheSite site;
  return bindSingleRecord<dp::PpgData>(callable, provider, made, site, "Error calling PPG Python function\n");
}

zendel::oss::TendrelBatchCallback bindPythonTendrelBatchCallback(const py::object& callable,
                                                                 const DeviceIdProvider& provider, MadeHolder made) {
  requireCallable(callable);
  // The arity is checked at registration, so a wrong callable fails here and not on the first
  // batch.
  checkTendrelBatchCallableArity(callable);
  static TypeCacheSite site;
  const PythonTypeCache* cache = &typeCacheAt(site);
  return [closure = makeClosure(callable, provider, made), cache](dp::TendrelBatch&& batch,
                                                            const dp::TendrelBatchConfiguration& configuration) {
    runCallback(closure, "Error calling Tendrel batch Python function\n", kRaise, [&] {
      py::object convertedBatch = cache->toPython(batch);
      return std::array<py::object, 2>{std::move(convertedBatch), cache->toPython(configuration)};
    });
  };
}

zendel::oss::BluetoothBeaconCallback bindPythonBluetoothBeaconCallback(const py::object& callable,
                                                                       const DeviceIdProvider& provider, MadeHolder made) {
  static TypeCacheSite site;
  return bindSingleRecord<dp::BluetoothBeaconData>(callable, provider, made, site,
                                                   "Error calling Bluetooth Beacon Python function\n");
}

zendel::oss::WifiBeaconCallback bindPythonWifiBeaconCallback(const py::object& callable,
                                                             const DeviceIdProvider& provider, MadeHolder made) {
  static TypeCacheSite site;
  return bindSingleRecord<dp::WifiBeaconData>(callable, provider, made, site,
                                              "Error calling WiFi Beacon Python function\n");
}

zendel::oss::EyeGazeCallback bindPythonEyeGazeCallback(const py::object& callable,
                                                       const DeviceIdProvider& provider, MadeHolder made) {
  static TypeCacheSite site;
  return bindSingleRecord<mps::EyeGaze>(callable, provider, made, site, "Error calling eye gaze Python function\n");
}

zendel::oss::HandPoseCallback bindPythonHandPoseCallback(const py::object& callable,
                                                         const DeviceIdProvider& provider, MadeHolder made) {
  static TypeCacheSite site;
  return bindSingleRecord<mps::HandTrackingResult>(callable, provider, made, site,
                                                   "Error calling hand pose Python function\n");
}

zendel::oss::VioCallback bindPythonVioCallback(const py::object& callable, const DeviceIdProvider& provider, MadeHolder made) {
  static TypeCacheSite site;
  return bindSingleRecord<dp::FrontendOutput>(callable, provider, made, site, "Error calling vio Python function\n");
}

zendel::oss::VioHighFreqCallback bindPythonVioHighFreqCallback(const py::object& callable,
                                                               const DeviceIdProvider& provider, MadeHolder made) {
  static TypeCacheSite site;
  return bindSingleRecord<mps::OpenLoopTrajectoryPose>(callable, provider, made, site,
                                                       "Error calling vio high freq Python function\n");
}

// ---------------------------------------------------------------- generic binder

template <typename F>
F bindPythonCallback(const py::object& callable, const DeviceIdProvider& provider, MadeHolder made) {
  requireCallable(callable);
  return [closure = makeClosure(callable, provider, made)](auto&&... args) {
    // Once the interpreter is no longer initialized, every call does nothing.
    if (Py_IsInitialized() == 0) return;
    runCallback(closure, "Error calling Python function\n", kRaise, [&] {
      // Each call argument becomes one positional argument: py::cast gives a new reference, and
      // release with reinterpret_steal moves it into the py::object without adding a count.
      return std::array<py::object, sizeof...(args)>{
          py::reinterpret_steal<py::object>(py::cast(std::forward<decltype(args)>(args)).release())...};
    });
  };
}

// The template is defined only in this file, so the callback types used elsewhere get their
// instantiations here; these two are provided.
template zendel::oss::RawMessageCallback bindPythonCallback<zendel::oss::RawMessageCallback>(
    const py::object&, const DeviceIdProvider&, MadeHolder);
template zendel::oss::TimeDomainMappingCallback bindPythonCallback<zendel::oss::TimeDomainMappingCallback>(
    const py::object&, const DeviceIdProvider&, MadeHolder);

}  // namespace tesri::vantor
