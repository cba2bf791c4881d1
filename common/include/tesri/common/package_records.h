#pragma once

// Access to the sensor-data package's record interface (see
// velkin/tools/python/record_api.h): whether a class a converter calls is
// the package's own, unchanged class, and new instances of it whose C++
// record the converter fills directly.
//
// A PackageClass is taken when a converting site resolves its classes: it
// remembers the class's and its metaclass's version tags if the class was
// the package's own and unchanged at that time. The direct fill is allowed
// while both tags are still the same, since CPython hands a type a new tag
// whenever it, a base or its metaclass is changed. Everything here needs the
// interpreter lock.

#include <pybind11/pybind11.h>

#include <velkin/tools/python/record_api.h>

namespace tesri::records {

namespace api = velkin::tools::python_api;
using api::RecordClass;

// The package's interface, imported on first use; null when the package
// does not offer it (every conversion then takes the attribute path). Needs
// the interpreter lock; never raises.
inline const api::RecordApi* recordApi() {
  // Read and written only with the interpreter lock held.
  static const api::RecordApi* api = nullptr;
  static bool looked = false;
  if (!looked) {
    void* const capsule = PyCapsule_Import(api::kRecordApiCapsule, 0);
    if (capsule == nullptr) {
      PyErr_Clear();
    } else {
      const auto* const found = static_cast<const api::RecordApi*>(capsule);
      if (found->version == api::kRecordApiVersion && found->size == sizeof(api::RecordApi) &&
          found->recordClasses == static_cast<std::size_t>(RecordClass::Count)) {
        api = found;
      }
    }
    looked = true;
  }
  return api;
}

class PackageClass {
 public:
  PackageClass() = default;

  // The state of `cls` (or, when null, of the package's own class) now.
  PackageClass(RecordClass which, PyObject* cls) {
    const api::RecordApi* const api = recordApi();
    if (api != nullptr && api->ownClass(which, cls, &state_) != 1) {
      state_ = api::ClassState{};
    }
  }

  // Whether `cls` is the remembered class and still unchanged.
  bool unchanged(PyObject* cls) const {
    PyTypeObject* const type = state_.type;
    return type != nullptr && cls == reinterpret_cast<PyObject*>(type) && type->tp_version_tag == state_.version &&
           Py_TYPE(type)->tp_version_tag == state_.metaclassVersion;
  }

  // A new default instance of the package's own class; `record` points at
  // the record it owns. Call only while unchanged() holds.
  template <RecordClass Which>
  pybind11::object make(typename api::RecordOf<Which>::type*& record) const {
    void* value = nullptr;
    PyObject* const object = recordApi()->make(Which, &value);
    if (object == nullptr) throw pybind11::error_already_set();
    record = static_cast<typename api::RecordOf<Which>::type*>(value);
    return pybind11::reinterpret_steal<pybind11::object>(object);
  }

 private:
  api::ClassState state_;
};

}  // namespace tesri::records
