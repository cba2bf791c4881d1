#pragma once

// PythonTypeCache: the velkin_tools modules and classes that one converting
// site (a callback bind function or a conversion method) needs, imported and
// looked up once, plus the conversions of library records into instances of
// those classes (toPython overloads; sensor_converters.cpp and
// perception_converters.cpp).
//
// Construction needs the interpreter lock and either acquires all thirty
// references or raises the Python error of the failing import or lookup.
// Every conversion needs the interpreter lock, returns a new object and raises
// pybind11::error_already_set on the first failing Python step.

#include <pybind11/gil_safe_call_once.h>
#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <velkin/tools/calibration.h>
#include <velkin/tools/data_provider.h>
#include <velkin/tools/mps.h>

#include "tesri/common/package_records.h"

namespace tesri::vantor {

namespace dp = velkin::tools::data_provider;
namespace mps = velkin::tools::mps;

class PythonTypeCache {
 public:
  PythonTypeCache();
  ~PythonTypeCache();
  PythonTypeCache(const PythonTypeCache&) = delete;
  PythonTypeCache& operator=(const PythonTypeCache&) = delete;

  // ---- sensor data ----
  pybind11::object toPython(const dp::ImageData& image) const;
  // The same image; when nothing else holds its frame, the new object takes
  // that frame over instead of a copy of its pixels.
  pybind11::object toPython(dp::ImageData&& image) const;
  pybind11::object toPython(const dp::ImageDataRecord& record) const;
  pybind11::object toPython(const dp::AudioData& audio) const;
  pybind11::object toPython(const dp::AudioDataRecord& record) const;
  pybind11::object toPython(const dp::BarometerData& sample) const;
  pybind11::object toPython(const dp::MotionData& sample) const;
  pybind11::object toPython(const std::vector<dp::MotionData>& samples) const;
  pybind11::object toPython(const dp::GpsData& sample) const;
  pybind11::object toPython(const dp::PpgData& sample) const;
  pybind11::object toPython(const dp::BluetoothBeaconData& beacon) const;
  pybind11::object toPython(const std::vector<dp::BluetoothBeaconData>& beacons) const;
  pybind11::object toPython(const dp::WifiBeaconData& beacon) const;
  pybind11::object toPython(const std::vector<dp::WifiBeaconData>& beacons) const;
  pybind11::object toPython(const velkin::tools::calibration::DeviceCalibration& calibration) const;

  // ---- perception results ----
  pybind11::object toPython(const dp::FrontendOutput& result) const;
  pybind11::object toPython(const dp::OnlineCalibState& state) const;
  pybind11::object toPython(const dp::ProjectionModelParameters& camera) const;
  pybind11::object toPython(const dp::ImuMeasurementModelParameters& imu) const;
  pybind11::object toPython(const mps::OpenLoopTrajectoryPose& pose) const;
  pybind11::object toPython(const mps::EyeGaze& gaze) const;
  pybind11::object toPython(const mps::EyeGazeVergence& vergence) const;
  pybind11::object toPython(const mps::HandTrackingResult& result) const;
  pybind11::object toPython(const mps::HandTrackingResult::OneSide& hand) const;
  pybind11::object toPython(const mps::HandTrackingResult::OneSide::WristAndPalmNormals& normals) const;
  pybind11::object toPython(const dp::TendrelBatch& batch) const;
  pybind11::object toPython(const dp::TendrelEmgSample& sample) const;
  pybind11::object toPython(const dp::TendrelAccelSample& sample) const;
  pybind11::object toPython(const dp::TendrelGyroSample& sample) const;
  pybind11::object toPython(const dp::TendrelBatchConfiguration& configuration) const;

  // ---- shared routines of the perception converters ----
  static std::array<float, 3> toStdVector(const Eigen::Vector3f& v) { return {v.x(), v.y(), v.z()}; }
  static std::array<double, 3> toStdVector(const Eigen::Vector3d& v) { return {v.x(), v.y(), v.z()}; }
  static std::array<std::array<float, 3>, 3> matrixToNestedVector(const Eigen::Matrix3f& m);
  pybind11::object se3ToPython(const velkin::tools::SE3f& transform) const;
  pybind11::object se3ToPython(const velkin::tools::SE3d& transform) const;
  static std::string uuidToString(const std::array<std::uint8_t, 16>& bytes);
  // datetime.timedelta(microseconds=us)
  pybind11::object timeSpan(std::int64_t microseconds) const;

 private:
  enum Entry : std::size_t {
    kNumpy,
    kDatetime,
    kSensorData,
    kMps,
    kSophus,
    kCalibration,
    kPixelFrame,
    kImageData,
    kImageDataRecord,
    kAudioData,
    kAudioDataRecord,
    kBarometerData,
    kMotionData,
    kTendrelBatch,
    kTendrelBatchConfiguration,
    kTendrelEmgSample,
    kTendrelAccelSample,
    kTendrelGyroSample,
    kTendrelEmgCalibration,
    kTendrelImuCalibration,
    kEyeGaze,
    kEyeGazeVergence,
    kHandTrackingResult,
    kHandOneSide,
    kWristAndPalmNormals,
    kFrontendOutput,
    kOpenLoopTrajectoryPose,
    kOnlineCalibState,
    kProjectionModelParametersFloat,
    kImuMeasurementModelParametersFloat,
    kEntryCount,
  };
  static_assert(kEntryCount == 30, "the cache holds thirty references");

  const pybind11::object& entry(Entry e) const { return entries_[e]; }
  // The state of the package's own class of a record kind when the cache was
  // built (see tesri/common/package_records.h).
  const records::PackageClass& own(records::RecordClass which) const {
    return ownClasses_[static_cast<std::size_t>(which)];
  }
  // Whether the class `name` of the transform module, looked up now, is the
  // package's own class `which`, unchanged.
  bool ownTransform(records::RecordClass which, const char* name) const;
  // Whether `timedelta` of the datetime module, looked up now, is Python's
  // own time-span type.
  bool ownTimedelta() const;
  // A new, empty instance of a cached class.
  pybind11::object make(Entry e) const;
  // An ImageData of `frame`; `ownFrame()` yields the frame the object keeps
  // when it holds the package's own frame record.
  template <typename OwnFrame>
  pybind11::object imageOf(const dp::PixelFrame& frame, OwnFrame&& ownFrame) const;
  void releaseInReverse();

  std::array<pybind11::object, kEntryCount> entries_;
  std::array<records::PackageClass, static_cast<std::size_t>(records::RecordClass::Count)> ownClasses_;
  // The datetime module's `timedelta` when the cache was built, if it was
  // Python's own type (a static type, never freed); else null.
  PyObject* timedelta_ = nullptr;
};

// A new list holding the conversion of every record, in order.
template <typename Record>
pybind11::object listOf(const PythonTypeCache& cache, const std::vector<Record>& records) {
  pybind11::object list = pybind11::reinterpret_steal<pybind11::object>(
      PyList_New(static_cast<Py_ssize_t>(records.size())));
  if (!list) throw pybind11::error_already_set();
  for (std::size_t i = 0; i < records.size(); ++i) {
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), cache.toPython(records[i]).release().ptr());
  }
  return list;
}

// The cache of one converting site, as a function-local static of the site,
// stored once through pybind11's gil_safe_call_once_and_store: kept for the
// life of the process, never destroyed, so no thread meets it half gone at
// exit. Threads that arrive while it is stored wait with the interpreter lock
// released.
struct TypeCacheSite {
  pybind11::gil_safe_call_once_and_store<std::unique_ptr<PythonTypeCache>> storage;
  std::atomic<bool> stored{false};
};

// The site's cache, built on first use. Needs the interpreter lock. The cache
// is built before it is stored, so a failed build raises to the caller
// outside the once-only call (a callable that raises there is not retried
// everywhere: under ThreadSanitizer the once-only call stays pending for
// ever) and leaves the site unbuilt; the next call tries again.
const PythonTypeCache& typeCacheAt(TypeCacheSite& site);

}  // namespace tesri::vantor
