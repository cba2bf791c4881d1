#include "tesri/common/collectable.h"

#include <cstddef>
#include <new>

namespace py = pybind11;

namespace tesri::common {

namespace {

// What a collectable capsule holds beyond the capsule type's own (empty) fields.
struct CapsulePayload {
  std::shared_ptr<void> owner;
  PythonReferences* references;

  PythonReferences* sole() const noexcept { return owner.use_count() == 1 ? references : nullptr; }
};

Py_ssize_t payloadOffset() {
  const Py_ssize_t align = alignof(CapsulePayload);
  return (PyCapsule_Type.tp_basicsize + align - 1) / align * align;
}

CapsulePayload& payloadOf(PyObject* self) {
  return *std::launder(reinterpret_cast<CapsulePayload*>(reinterpret_cast<char*>(self) + payloadOffset()));
}

int traverseCapsule(PyObject* self, visitproc visit, void* arg) {
  if (PythonReferences* references = payloadOf(self).sole()) return references->visitPythonReferences(visit, arg);
  return 0;
}

int clearCapsule(PyObject* self) {
  if (PythonReferences* references = payloadOf(self).sole()) references->clearPythonReferences();
  return 0;
}

void deallocCapsule(PyObject* self) {
  PyObject_GC_UnTrack(self);
  payloadOf(self).~CapsulePayload();
  Py_TYPE(self)->tp_free(self);
}

// The collectable capsule type: a subtype of the capsule type that adds the
// payload and the collector's slots, and keeps the capsule type's name and
// representation. Built once, on first use, with the lock held.
PyTypeObject* collectableCapsuleType() {
  static PyTypeObject type = [] {
    PyTypeObject t{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&t), 1);  // a static type is never released
    t.tp_name = "PyCapsule";
    t.tp_basicsize = payloadOffset() + static_cast<Py_ssize_t>(sizeof(CapsulePayload));
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    t.tp_base = &PyCapsule_Type;
    t.tp_traverse = &traverseCapsule;
    t.tp_clear = &clearCapsule;
    t.tp_dealloc = &deallocCapsule;
    t.tp_free = PyObject_GC_Del;
    return t;
  }();
  static bool ready = false;
  if (!ready) {
    if (PyType_Ready(&type) != 0) throw py::error_already_set();
    ready = true;
  }
  return &type;
}

}  // namespace

py::object makeCollectableCapsule(std::shared_ptr<void> owner, PythonReferences* references) {
  PyTypeObject* const type = collectableCapsuleType();
  PyObject* const self = type->tp_alloc(type, 0);
  if (self == nullptr) throw py::error_already_set();
  new (&payloadOf(self)) CapsulePayload{std::move(owner), references};
  return py::reinterpret_steal<py::object>(self);
}

}  // namespace tesri::common
