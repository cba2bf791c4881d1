// The record interface of the compiled part (see velkin/tools/python/
// record_api.h): which classes are the package's own, whether one is still
// as the package made it, and new instances made with the type information
// in hand.

#include <velkin/tools/python/record_api.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

#include "bindings.h"
#include "record_fields/record_fields.h"

namespace py = pybind11;

namespace velkin::tools::python {
namespace {

namespace api = velkin::tools::python_api;
using api::RecordClass;

constexpr std::size_t kClassCount = static_cast<std::size_t>(RecordClass::Count);

// One class as the package left it when the module was made. Kept for the
// process's life (types and the module are never unloaded).
struct OwnClass {
  PyTypeObject* type = nullptr;
  PyObject* dictionary = nullptr;  // a copy of the class dictionary
  newfunc makeInstance = nullptr;
  PyTypeObject* metaclass = nullptr;
  ternaryfunc metaclassCall = nullptr;
  void* (*initRecord)(PyObject* self) = nullptr;  // null with a Python error on failure
};

// Filled once, when the module is imported, and read-only afterwards.
std::array<OwnClass, kClassCount>& ownClasses() {
  static std::array<OwnClass, kClassCount> classes;
  return classes;
}

template <typename Record, typename Holder>
void* initRecordOf(PyObject* self) {
  return record_fields::initNewRecord<Record, Holder>(self);
}

template <RecordClass Which, typename Holder = std::unique_ptr<typename api::RecordOf<Which>::type>>
void remember() {
  using Record = typename api::RecordOf<Which>::type;
  PyTypeObject* const type = record_fields::recordClass<Record, Holder>();
  if (type == nullptr) {
    throw std::logic_error(std::string("record interface: unexpected binding of ") + py::type_id<Record>());
  }
  PyObject* const dictionary = PyDict_Copy(type->tp_dict);
  if (dictionary == nullptr) {
    throw py::error_already_set();
  }
  OwnClass& own = ownClasses()[static_cast<std::size_t>(Which)];
  own.type = type;
  own.dictionary = dictionary;
  own.makeInstance = type->tp_new;
  own.metaclass = Py_TYPE(type);
  own.metaclassCall = Py_TYPE(type)->tp_call;
  own.initRecord = &initRecordOf<Record, Holder>;
}

// Same keys, each bound to the very same object.
bool sameDictionary(PyObject* now, PyObject* made) {
  if (PyDict_Size(now) != PyDict_Size(made)) {
    return false;
  }
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(made, &position, &key, &value)) {
    if (PyDict_GetItemWithError(now, key) != value) {
      PyErr_Clear();
      return false;
    }
  }
  return true;
}

// Makes CPython hand the type a version tag if it has none (a type lookup
// does that); false when none can be had.
bool hasVersionTag(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030C0000
  if (PyUnstable_Type_AssignVersionTag(type) == 0) {
    return false;
  }
#else
  static PyObject* const name = PyUnicode_InternFromString("__init__");
  if (name == nullptr) {
    PyErr_Clear();
    return false;
  }
  _PyType_Lookup(type, name);
#endif
  return PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) && type->tp_version_tag != 0;
}

const OwnClass* ownClassOf(RecordClass which) {
  const auto index = static_cast<std::size_t>(which);
  if (index >= kClassCount) {
    return nullptr;
  }
  const OwnClass& own = ownClasses()[index];
  return own.type != nullptr ? &own : nullptr;
}

int ownClass(RecordClass which, PyObject* cls, api::ClassState* state) {
  const OwnClass* const own = ownClassOf(which);
  if (own == nullptr || (cls != nullptr && cls != reinterpret_cast<PyObject*>(own->type))) {
    return 0;
  }
  PyTypeObject* const type = own->type;
  if (type->tp_setattro != PyObject_GenericSetAttr || type->tp_new != own->makeInstance ||
      Py_TYPE(type) != own->metaclass || own->metaclass->tp_call != own->metaclassCall ||
      !sameDictionary(type->tp_dict, own->dictionary) || !hasVersionTag(type) ||
      !hasVersionTag(own->metaclass)) {
    return 0;
  }
  state->type = type;
  state->version = type->tp_version_tag;
  state->metaclassVersion = own->metaclass->tp_version_tag;
  return 1;
}

PyObject* make(RecordClass which, void** record) {
  const OwnClass* const own = ownClassOf(which);
  if (own == nullptr) {
    PyErr_SetString(PyExc_TypeError, "not a record class of velkin_tools");
    return nullptr;
  }
  PyObject* const noArguments = PyTuple_New(0);
  if (noArguments == nullptr) {
    return nullptr;
  }
  PyObject* const self = own->makeInstance(own->type, noArguments, nullptr);
  Py_DECREF(noArguments);
  if (self == nullptr) {
    return nullptr;
  }
  *record = own->initRecord(self);
  if (*record == nullptr) {
    Py_DECREF(self);
    return nullptr;
  }
  return self;
}

const api::RecordApi kRecordApi{api::kRecordApiVersion, sizeof(api::RecordApi), kClassCount, &ownClass, &make};

}  // namespace

void bindRecordApi(py::module_& m) {
  using data_provider::PixelFrame;
  remember<RecordClass::PixelFrame, std::shared_ptr<PixelFrame>>();
  remember<RecordClass::ImageData>();
  remember<RecordClass::ImageDataRecord>();
  remember<RecordClass::AudioData>();
  remember<RecordClass::AudioDataRecord>();
  remember<RecordClass::BarometerData>();
  remember<RecordClass::MotionData>();
  remember<RecordClass::GpsData>();
  remember<RecordClass::PpgData>();
  remember<RecordClass::BluetoothBeaconData>();
  remember<RecordClass::WifiBeaconData>();
  remember<RecordClass::TendrelBatch>();
  remember<RecordClass::TendrelEmgSample>();
  remember<RecordClass::TendrelAccelSample>();
  remember<RecordClass::TendrelGyroSample>();
  remember<RecordClass::EyeGaze>();
  remember<RecordClass::EyeGazeVergence>();
  remember<RecordClass::OpenLoopTrajectoryPose>();
  remember<RecordClass::HandTrackingResult>();
  remember<RecordClass::HandOneSide>();
  remember<RecordClass::WristAndPalmNormals>();
  remember<RecordClass::SE3f>();
  remember<RecordClass::SE3>();
  m.attr("_record_api") =
      py::capsule(static_cast<const void*>(&kRecordApi), api::kRecordApiCapsule);
}

}  // namespace velkin::tools::python
