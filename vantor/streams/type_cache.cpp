/*
 * Builds the cache of Python modules and classes that the converters use, and the per-site access
 * that keeps one cache per site. The constructor imports six modules, reads each class from them
 * into entries_, and records in ownClasses_ which cached class each record kind is now. Kinds the
 * converters fetch by name at each call are recorded with a null class. If any step throws, the
 * entries are released in reverse and the error is rethrown. The destructor releases the same way
 * under the library thread lock, or simply gives the references up when the gate refuses or the
 * interpreter ended the thread.
 */
#include "streams/type_cache.h"

#include <string>
#include <utility>

#include "tesri/common/interpreter_gate.h"
#include "tesri/common/library_thread_lock.h"

namespace py = pybind11;

namespace tesri::vantor {

namespace {

// Attribute lookup of a possibly dotted name on `owner`: one lookup of the
// whole name first; when that finds nothing and the package exposes the
// classes only nested, one component at a time.
py::object lookupClassName(const py::handle owner, const char* name) {
  // The whole string is tried first as one attribute. For example, "HandTrackingResult.OneSide"
  // succeeds here only if hand_tracking has an attribute with that exact dotted name.
  PyObject* const direct = PyObject_GetAttrString(owner.ptr(), name);
  if (direct != nullptr) return py::reinterpret_steal<py::object>(direct);
  const std::string dotted(name);
  // A name with no dot, or any error other than AttributeError, is rethrown as the pending Python
  // error.
  if (dotted.find('.') == std::string::npos || PyErr_ExceptionMatches(PyExc_AttributeError) == 0) {
    throw py::error_already_set();
  }
  // The AttributeError is cleared before the stepwise walk. In that walk attr() raises its own
  // error if any component is missing.
  PyErr_Clear();
  py::object current = py::reinterpret_borrow<py::object>(owner);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = dotted.find('.', start);
    // For "HandTrackingResult.OneSide.WristAndPalmNormals": start 0 and end 18 give
    // "HandTrackingResult"; start 19 and end 26 give "OneSide"; start 27 with end npos gives
    // "WristAndPalmNormals", and the walk returns.
    const std::string part = dotted.substr(start, end == std::string::npos ? std::string::npos : end - start);
    current = current.attr(part.c_str());
    if (end == std::string::npos) return current;
    start = end + 1;
  }
}

// Python's own time-span type: the static type of the datetime module, not a
// class made in Python.
bool isPythonTimedelta(PyObject* object) {
  // Anything that is not a type, such as a function put in its place, is rejected here.
  if (!PyType_Check(object)) return false;
  auto* const type = reinterpret_cast<PyTypeObject*>(object);
  // A class defined in Python is a heap type, so a subclass or replacement assigned to
  // datetime.timedelta fails this check even if it has the same tp_name.
  return !PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) && std::string(type->tp_name) == "datetime.timedelta";
}

}  // namespace

PythonTypeCache::PythonTypeCache() {
  try {
    // Modules are imported first; every later lookup reads attributes of these entries.
    entries_[kNumpy] = py::module_::import("numpy");
    entries_[kDatetime] = py::module_::import("datetime");
    entries_[kSensorData] = py::module_::import("velkin_tools.core.sensor_data");
    entries_[kMps] = py::module_::import("velkin_tools.core.mps");
    entries_[kSophus] = py::module_::import("velkin_tools.core.sophus");
    entries_[kCalibration] = py::module_::import("velkin_tools.core.calibration");

    // From here on, attr() raises if the package lacks a class, and that error reaches the catch
    // below.
    const py::object& sensorData = entries_[kSensorData];
    const py::object& mps = entries_[kMps];
    const py::object& calibration = entries_[kCalibration];
    entries_[kPixelFrame] = sensorData.attr("PixelFrame");
    entries_[kImageData] = sensorData.attr("ImageData");
    entries_[kImageDataRecord] = sensorData.attr("ImageDataRecord");
    entries_[kAudioData] = sensorData.attr("AudioData");
    entries_[kAudioDataRecord] = sensorData.attr("AudioDataRecord");
    entries_[kBarometerData] = sensorData.attr("BarometerData");
    entries_[kMotionData] = sensorData.attr("MotionData");
    entries_[kTendrelBatch] = sensorData.attr("TendrelBatch");
    entries_[kTendrelBatchConfiguration] = sensorData.attr("TendrelBatchConfiguration");
    entries_[kTendrelEmgSample] = sensorData.attr("TendrelEmgSample");
    entries_[kTendrelAccelSample] = sensorData.attr("TendrelAccelSample");
    entries_[kTendrelGyroSample] = sensorData.attr("TendrelGyroSample");
    entries_[kTendrelEmgCalibration] = calibration.attr("TendrelEmgCalibration");
    entries_[kTendrelImuCalibration] = calibration.attr("TendrelImuCalibration");
    entries_[kEyeGaze] = mps.attr("EyeGaze");
    entries_[kEyeGazeVergence] = mps.attr("EyeGazeVergence");

    // The hand-tracking object is looked up afresh for each entry and not kept.
    const char* const handClasses[] = {"HandTrackingResult", "HandTrackingResult.OneSide",
                                       "HandTrackingResult.OneSide.WristAndPalmNormals"};
    const Entry handEntries[] = {kHandTrackingResult, kHandOneSide, kWristAndPalmNormals};
    for (int i = 0; i < 3; ++i) {
      // hand_tracking is read from mps on each of the three passes; only the classes found through
      // it are stored.
      const py::object handTracking = mps.attr("hand_tracking");
      entries_[handEntries[i]] = lookupClassName(handTracking, handClasses[i]);
    }

    entries_[kFrontendOutput] = sensorData.attr("FrontendOutput");
    entries_[kOpenLoopTrajectoryPose] = mps.attr("OpenLoopTrajectoryPose");
    entries_[kOnlineCalibState] = sensorData.attr("OnlineCalibState");
    entries_[kProjectionModelParametersFloat] = sensorData.attr("ProjectionModelParametersFloat");
    entries_[kImuMeasurementModelParametersFloat] = sensorData.attr("ImuMeasurementModelParametersFloat");

    // The classes the converters call, as they are now: the cached ones, and
    // the package's own for those looked up at each conversion.
    using records::RecordClass;
    // A null class marks a kind that the converters look up by name at each conversion: GpsData,
    // PpgData, both beacon kinds, SE3f and SE3.
    const std::pair<RecordClass, PyObject*> called[] = {
        {RecordClass::PixelFrame, entries_[kPixelFrame].ptr()},
        {RecordClass::ImageData, entries_[kImageData].ptr()},
        {RecordClass::ImageDataRecord, entries_[kImageDataRecord].ptr()},
        {RecordClass::AudioData, entries_[kAudioData].ptr()},
        {RecordClass::AudioDataRecord, entries_[kAudioDataRecord].ptr()},
        {RecordClass::BarometerData, entries_[kBarometerData].ptr()},
        {RecordClass::MotionData, entries_[kMotionData].ptr()},
        {RecordClass::GpsData, nullptr},
        {RecordClass::PpgData, nullptr},
        {RecordClass::BluetoothBeaconData, nullptr},
        {RecordClass::WifiBeaconData, nullptr},
        {RecordClass::TendrelBatch, entries_[kTendrelBatch].ptr()},
        {RecordClass::TendrelEmgSample, entries_[kTendrelEmgSample].ptr()},
        {RecordClass::TendrelAccelSample, entries_[kTendrelAccelSample].ptr()},
        {RecordClass::TendrelGyroSample, entries_[kTendrelGyroSample].ptr()},
        {RecordClass::EyeGaze, entries_[kEyeGaze].ptr()},
        {RecordClass::EyeGazeVergence, entries_[kEyeGazeVergence].ptr()},
        {RecordClass::OpenLoopTrajectoryPose, entries_[kOpenLoopTrajectoryPose].ptr()},
        {RecordClass::HandTrackingResult, entries_[kHandTrackingResult].ptr()},
        {RecordClass::HandOneSide, entries_[kHandOneSide].ptr()},
        {RecordClass::WristAndPalmNormals, entries_[kWristAndPalmNormals].ptr()},
        {RecordClass::SE3f, nullptr},
        {RecordClass::SE3, nullptr},
    };
    // Each kind's PackageClass is stored at the index given by its enum value.
    for (const auto& [which, cls] : called) {
      ownClasses_[static_cast<std::size_t>(which)] = records::PackageClass(which, cls);
    }
    const py::object timedelta = entries_[kDatetime].attr("timedelta");
    // timedelta_ is set only when the module's timedelta is the static type; otherwise it is left
    // unset, and ownTimedelta returns false while it is null.
    if (isPythonTimedelta(timedelta.ptr())) timedelta_ = timedelta.ptr();
  } catch (...) {
    // Clears the entries filled before the failure, last first, then rethrows the same exception.
    releaseInReverse();
    throw;
  }
}

PythonTypeCache::~PythonTypeCache() {
  // The ticket is taken for a release. A refused ticket, or a thread the interpreter ended, means
  // Python objects must not be touched.
  const tesri::common::GateTicket ticket(tesri::common::GateUse::Release);
  if (!ticket || tesri::common::threadEndedByInterpreter()) {
    // The interpreter is exiting or gone: give the references up without touching them.
    for (py::object& entry : entries_) entry.release();
    return;
  }
  // With the library thread lock held, the entries are reset from last to first.
  const tesri::common::LibraryThreadLock lock;
  releaseInReverse();
}

// A cache is built only while the site is not yet marked stored. call_once_and_store_result keeps
// the first result handed to it, and every call returns that stored cache.
const PythonTypeCache& typeCacheAt(TypeCacheSite& site) {
  std::unique_ptr<PythonTypeCache> built;
  if (!site.stored.load(std::memory_order_acquire)) built = std::make_unique<PythonTypeCache>();
  // When another thread stored its cache first, `built` is dropped here, with the lock held.
  const PythonTypeCache& cache =
      *site.storage.call_once_and_store_result([&built] { return std::move(built); }).get_stored();
  // The flag is set after the store, so later callers skip building a cache they would throw away.
  // The release store pairs with the acquire load above.
  site.stored.store(true, std::memory_order_release);
  return cache;
}

bool PythonTypeCache::ownTransform(records::RecordClass which, const char* name) const {
  // sophus.<name> is read afresh at each call and checked against the kind's PackageClass.
  return own(which).unchanged(entry(kSophus).attr(name).ptr());
}

bool PythonTypeCache::ownTimedelta() const {
  // Compares identity: true only when datetime.timedelta is still the same static type that was
  // seen at construction.
  return timedelta_ != nullptr && entry(kDatetime).attr("timedelta").ptr() == timedelta_;
}

void PythonTypeCache::releaseInReverse() {
  // Assigning an empty object releases each reference. Going from the back undoes the
  // constructor's order, so the modules, stored first, are released last.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) *it = py::object();
}

}  // namespace tesri::vantor
