/*
 * Wraps a std::shared_ptr<void> in a garbage-collected Python object, so that the cyclic collector
 * can see and break the Python references held by the owned C++ object. The traverse, clear and
 * finalize slots pass an OwnerView of the pointer to the collectable_detail helpers. Those helpers
 * touch the owned references only when the deleter reports the capsule as sole owner. Deallocation
 * untracks the object, destroys the pointer in place and frees the memory. The type is built
 * lazily once per process.
 */
#include "tesri/common/collectable.h"

#include <new>
#include <utility>

namespace py = pybind11;

namespace tesri::common {

namespace collectable_detail {
namespace {

PythonReferenceSet* soleOwnersReferences(OwnerView owner) noexcept {
  // With no deleter or no reference set there is nothing to visit or clear, so visitOwned returns
  // 0 and clearOwned does nothing.
  if (owner.deleter == nullptr || !owner.deleter->references) return nullptr;
  return owner.deleter->soleOwner(owner.useCount) ? owner.deleter->references.get() : nullptr;
}

}  // namespace

int visitOwned(OwnerView owner, visitproc visit, void* arg) {
  if (PythonReferenceSet* const references = soleOwnersReferences(owner)) {
    return references->visitPythonReferences(visit, arg);
  }
  return 0;
}

void clearOwned(OwnerView owner) {
  if (PythonReferenceSet* const references = soleOwnersReferences(owner)) references->clearPythonReferences();
}

void finalizeOwned(OwnerView owner) {
  // A finaliser keeps the error being raised, if any (it may run inside an
  // unwinding call).
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // The pending error is taken out so that clearing runs with none set, then put back unchanged.
  PyErr_Fetch(&type, &value, &traceback);
  clearOwned(owner);
  PyErr_Restore(type, value, traceback);
}

}  // namespace collectable_detail

namespace {

using collectable_detail::viewOf;

// An instance of the collectable capsule type.
struct CapsuleObject {
  PyObject_HEAD
  std::shared_ptr<void> owner;
};

CapsuleObject* capsuleOf(PyObject* self) noexcept { return reinterpret_cast<CapsuleObject*>(self); }

int traverseCapsule(PyObject* self, visitproc visit, void* arg) {
  // Instances of a heap type hold a reference to their type, which must be visited;
  // deallocCapsule's Py_DECREF(type) releases it.
  Py_VISIT(Py_TYPE(self));
  return collectable_detail::visitOwned(viewOf(capsuleOf(self)->owner), visit, arg);
}

int clearCapsule(PyObject* self) {
  collectable_detail::clearOwned(viewOf(capsuleOf(self)->owner));
  return 0;
}

void finalizeCapsule(PyObject* self) { collectable_detail::finalizeOwned(viewOf(capsuleOf(self)->owner)); }

void deallocCapsule(PyObject* self) {
  PyTypeObject* const type = Py_TYPE(self);
  // Untracking first keeps the collector from traversing an object whose pointer is being
  // destroyed.
  PyObject_GC_UnTrack(self);
  // tp_alloc gives raw memory, so the pointer was built by placement new in makeCollectableCapsule
  // and must be destroyed explicitly.
  capsuleOf(self)->owner.~shared_ptr();
  type->tp_free(self);
  // The type was read before tp_free because self is invalid afterwards.
  Py_DECREF(type);
}

PyObject* reprCapsule(PyObject* self) { return PyUnicode_FromFormat("<capsule object NULL at %p>", self); }

// The type, made once per process on first use (the lock is held) and never
// released.
PyTypeObject* capsuleType() {
  static PyTypeObject* const type = [] {
    PyType_Slot slots[] = {
        {Py_tp_traverse, reinterpret_cast<void*>(&traverseCapsule)},
        {Py_tp_clear, reinterpret_cast<void*>(&clearCapsule)},
        {Py_tp_finalize, reinterpret_cast<void*>(&finalizeCapsule)},
        {Py_tp_dealloc, reinterpret_cast<void*>(&deallocCapsule)},
        {Py_tp_repr, reinterpret_cast<void*>(&reprCapsule)},
        {0, nullptr},
    };
    unsigned int flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
#ifdef Py_TPFLAGS_DISALLOW_INSTANTIATION
    flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
#endif
    PyType_Spec typeSpec{"builtins.PyCapsule", static_cast<int>(sizeof(CapsuleObject)), 0, flags, slots};
    PyObject* const made = PyType_FromSpec(&typeSpec);
    if (made == nullptr) throw py::error_already_set();
    auto* const madeType = reinterpret_cast<PyTypeObject*>(made);
#ifndef Py_TPFLAGS_DISALLOW_INSTANTIATION
    // Without the flag, clearing tp_new stops Python code from instantiating the type.
    madeType->tp_new = nullptr;  // made only here
#endif
    return madeType;
  }();
  return type;
}

}  // namespace

py::object makeCollectableCapsule(std::shared_ptr<void> owner) {
  PyTypeObject* const type = capsuleType();
  PyObject* const self = type->tp_alloc(type, 0);
  if (self == nullptr) throw py::error_already_set();
  new (&capsuleOf(self)->owner) std::shared_ptr<void>(std::move(owner));
  // tp_alloc returned a new reference, which the object takes over.
  return py::reinterpret_steal<py::object>(self);
}

}  // namespace tesri::common
