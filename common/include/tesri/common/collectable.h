#pragma once

// Python owners of library objects that take part in cycle collection.
//
// A library object that Python holds may hold Python references for Python
// (callbacks, an observer's handlers, a handler factory): its Python owner
// keeps them in a PythonReferenceSet (python_holders.h, pythonReferencesOf).
// Those references usually lead back to the Python owner (bound methods of
// an object that holds the owner, closures that hold it), a cycle through
// native pointers. The Python owner therefore reports the set to the
// collector (tp_traverse) and drops it when the cycle is garbage (tp_finalize,
// which the collector runs on all garbage before it clears any of it, and
// tp_clear) — but only while it is the library object's sole owner: while the
// library holds the object too, its references are reachable from outside
// and are neither reported nor dropped.
//
// One mechanism serves both kinds of Python owner:
//  - pybind11 classes held by std::shared_ptr<T> through lockReleasingOwner:
//    pass collectableOwner<T>() to pybind11::class_;
//  - makeCollectableCapsule: an object of a small collectable type named
//    like a capsule, for an owner stored as an attribute of a script's object.

#include <pybind11/pybind11.h>

#include <memory>

#include "tesri/common/python_holders.h"

#include "tesri/common/python_threads_api.h"

namespace tesri::common {

namespace collectable_detail {

// What the helpers need of a Python owner: its deleter (nullptr when it has
// none, or there is no owner yet or no more) and how many owners share it.
struct OwnerView {
  LibraryOwner* deleter = nullptr;
  long useCount = 0;
};

template <typename T>
OwnerView viewOf(const std::shared_ptr<T>& owner) noexcept {
  return OwnerView{std::get_deleter<LibraryOwner>(owner), owner.use_count()};
}

// tp_traverse, tp_finalize and tp_clear of an owner.
TESRI_PYTHON_THREADS_API int visitOwned(OwnerView owner, visitproc visit, void* arg);
TESRI_PYTHON_THREADS_API void clearOwned(OwnerView owner);
TESRI_PYTHON_THREADS_API void finalizeOwned(OwnerView owner);

// The owner of a pybind11 instance held by std::shared_ptr<T>, read in place
// (a copy would count as one more owner); empty when it is not built.
template <typename T>
OwnerView ownerOf(PyObject* self) noexcept {
  auto* const inst = reinterpret_cast<pybind11::detail::instance*>(self);
  const pybind11::detail::value_and_holder slot = inst->get_value_and_holder(nullptr, false);
  if (slot.inst == nullptr || !slot.holder_constructed()) return OwnerView{};
  return viewOf(slot.holder<std::shared_ptr<T>>());
}

}  // namespace collectable_detail

// Makes the instances of a pybind11 class held by std::shared_ptr<T> take part
// in cycle collection (pass it to pybind11::class_). Instances whose holder
// does not come from lockReleasingOwner, or holds no Python references,
// report nothing.
template <typename T>
pybind11::custom_type_setup collectableOwner() {
  return pybind11::custom_type_setup([](PyHeapTypeObject* heapType) {
    PyTypeObject* const type = &heapType->ht_type;
    type->tp_flags |= Py_TPFLAGS_HAVE_GC;
    type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
      Py_VISIT(Py_TYPE(self));
      return collectable_detail::visitOwned(collectable_detail::ownerOf<T>(self), visit, arg);
    };
    type->tp_clear = [](PyObject* self) -> int {
      collectable_detail::clearOwned(collectable_detail::ownerOf<T>(self));
      return 0;
    };
    type->tp_finalize = [](PyObject* self) { collectable_detail::finalizeOwned(collectable_detail::ownerOf<T>(self)); };
  });
}

// An object without a name, of a collectable type named "PyCapsule" and shown
// like a capsule, that owns `owner` (made by lockReleasingOwner) and reports
// its Python references as collectableOwner does. Lock held.
TESRI_PYTHON_THREADS_API pybind11::object makeCollectableCapsule(std::shared_ptr<void> owner);

}  // namespace tesri::common
