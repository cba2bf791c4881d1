#pragma once

// The package's record interface for other compiled modules.
//
// The record classes of the package hold a C++ record each (the library's
// own record, or one of velkin/tools/python/records.h), and each attribute
// assignment parses a Python value into one of its members. A module that converts
// library records into such instances may, instead of assigning attribute
// after attribute, make a new instance of the package's own class and fill
// its record in C++, provided the class is exactly the package's and
// unchanged (then an assignment could not have done anything else).
//
// The compiled part publishes this interface as the capsule named
// kRecordApiCapsule in `velkin_tools.core._core`. Both sides are built from
// this header in one build; the capsule carries kRecordApiVersion and the
// table's size, and a module that finds other values does not use it.

#include <Python.h>

#include <cstddef>

#include <velkin/tools/data_provider.h>
#include <velkin/tools/python/records.h>
#include <velkin/tools/se3.h>

namespace velkin::tools::python_api {

inline constexpr const char* kRecordApiCapsule = "velkin_tools.core._core._record_api";
inline constexpr unsigned int kRecordApiVersion = 3;

// The classes whose records the interface fills.
enum class RecordClass : int {
  PixelFrame,
  ImageData,
  ImageDataRecord,
  AudioData,
  AudioDataRecord,
  BarometerData,
  MotionData,
  GpsData,
  PpgData,
  BluetoothBeaconData,
  WifiBeaconData,
  TendrelBatch,
  TendrelEmgSample,
  TendrelAccelSample,
  TendrelGyroSample,
  EyeGaze,
  EyeGazeVergence,
  OpenLoopTrajectoryPose,
  HandTrackingResult,
  HandOneSide,
  WristAndPalmNormals,
  SE3f,
  SE3,
  Count,
};

// The C++ record an instance of each class holds.
template <RecordClass>
struct RecordOf;
template <>
struct RecordOf<RecordClass::PixelFrame> {
  using type = data_provider::PixelFrame;
};
template <>
struct RecordOf<RecordClass::ImageData> {
  using type = data_provider::ImageData;
};
template <>
struct RecordOf<RecordClass::ImageDataRecord> {
  using type = data_provider::ImageDataRecord;
};
template <>
struct RecordOf<RecordClass::AudioData> {
  using type = data_provider::AudioData;
};
template <>
struct RecordOf<RecordClass::AudioDataRecord> {
  using type = data_provider::AudioDataRecord;
};
template <>
struct RecordOf<RecordClass::BarometerData> {
  using type = data_provider::BarometerData;
};
template <>
struct RecordOf<RecordClass::MotionData> {
  using type = data_provider::MotionData;
};
template <>
struct RecordOf<RecordClass::GpsData> {
  using type = data_provider::GpsData;
};
template <>
struct RecordOf<RecordClass::PpgData> {
  using type = data_provider::PpgData;
};
template <>
struct RecordOf<RecordClass::BluetoothBeaconData> {
  using type = data_provider::BluetoothBeaconData;
};
template <>
struct RecordOf<RecordClass::WifiBeaconData> {
  using type = data_provider::WifiBeaconData;
};
template <>
struct RecordOf<RecordClass::TendrelBatch> {
  using type = data_provider::TendrelBatch;
};
template <>
struct RecordOf<RecordClass::TendrelEmgSample> {
  using type = data_provider::TendrelEmgSample;
};
template <>
struct RecordOf<RecordClass::TendrelAccelSample> {
  using type = data_provider::TendrelAccelSample;
};
template <>
struct RecordOf<RecordClass::TendrelGyroSample> {
  using type = data_provider::TendrelGyroSample;
};
template <>
struct RecordOf<RecordClass::EyeGaze> {
  using type = python::EyeGaze;
};
template <>
struct RecordOf<RecordClass::EyeGazeVergence> {
  using type = python::EyeGazeVergence;
};
template <>
struct RecordOf<RecordClass::OpenLoopTrajectoryPose> {
  using type = python::OpenLoopTrajectoryPose;
};
template <>
struct RecordOf<RecordClass::HandTrackingResult> {
  using type = python::HandTrackingResult;
};
template <>
struct RecordOf<RecordClass::HandOneSide> {
  using type = python::HandOneSide;
};
template <>
struct RecordOf<RecordClass::WristAndPalmNormals> {
  using type = python::WristAndPalmNormals;
};
template <>
struct RecordOf<RecordClass::SE3f> {
  using type = velkin::tools::SE3f;
};
template <>
struct RecordOf<RecordClass::SE3> {
  using type = velkin::tools::SE3d;
};

// What stays the same while a class is not changed: CPython gives a type a
// new version tag whenever it, a base or its attributes change (the tag
// becomes 0 and a fresh one is handed out later), and the same for the
// metaclass whose call makes the instances.
struct ClassState {
  PyTypeObject* type = nullptr;
  unsigned int version = 0;
  unsigned int metaclassVersion = 0;
};

struct RecordApi {
  unsigned int version;       // kRecordApiVersion
  std::size_t size;           // sizeof(RecordApi)
  std::size_t recordClasses;  // RecordClass::Count

  // Whether `cls` (or, when it is null, the package's own class of `which`)
  // is exactly the package's own class of `which`, unchanged since the
  // package made it: same attributes in its dictionary (no replaced
  // property, no added `__setattr__`, `__init__` or `__new__`), the standard
  // attribute assignment, the package's own metaclass call. On 1 `state`
  // holds the class's and its metaclass's current version tags. Returns 0
  // otherwise. Needs the interpreter lock; never raises.
  int (*ownClass)(RecordClass which, PyObject* cls, ClassState* state);

  // A new instance of the package's own class of `which` holding a default
  // record, as calling the class without arguments makes it; `*record`
  // points at that record (of type RecordOf<which>::type), which the
  // instance owns. Null with a Python error set on failure. Needs the lock.
  PyObject* (*make)(RecordClass which, void** record);
};

}  // namespace velkin::tools::python_api
