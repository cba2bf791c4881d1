#pragma once

// Owners of native observers, stored on the Python observer object, that take
// part in Python's cycle collection.
//
// An observer's handlers are usually bound methods of the observer object,
// and the object stores the owner of the native observer as an attribute:
// object -> owner -> native observer -> handlers -> object, a cycle through
// native references. The stored owner reports the native observer's Python
// references to the collector (traverse) and drops them when the cycle is
// garbage (clear), but only while it is the native observer's sole owner:
// while the library holds the observer too, its references are reachable from
// outside and are neither reported nor dropped.

#include <pybind11/pybind11.h>

#include <memory>
#include <utility>

#include "tesri/common/python_threads_api.h"

namespace tesri::common {

// The Python references of a native observer.
class PythonReferences {
 public:
  virtual ~PythonReferences() = default;
  // Calls `visit` on each Python reference held (tp_traverse's protocol).
  virtual int visitPythonReferences(visitproc visit, void* arg) const = 0;
  // Drops the Python references; the interpreter lock is held and nothing
  // else uses the observer any more.
  virtual void clearPythonReferences() = 0;
};

// A capsule without a name (an instance of a collectable subtype of the
// capsule type, with the capsule type's name and representation) that owns
// `owner`, whose Python references are `references`.
TESRI_PYTHON_THREADS_API pybind11::object makeCollectableCapsule(std::shared_ptr<void> owner, PythonReferences* references);

namespace collectable_detail {

// The deleter of a collectable holder: keeps the owned object's real owner.
struct Keeper {
  std::shared_ptr<void> owner;
  PythonReferences* references;
  void operator()(const void*) const noexcept {}
};

// The references of the instance's object when its holder is a collectable
// one and the only owner of that object.
template <typename T>
PythonReferences* instanceReferences(PyObject* self) noexcept {
  std::shared_ptr<T> holder;
  try {
    holder = pybind11::handle(self).cast<std::shared_ptr<T>>();
  } catch (const std::exception&) {
    return nullptr;  // the holder is not built yet, or no longer
  }
  const Keeper* const keeper = std::get_deleter<Keeper>(holder);
  // Two copies of the holder: the instance's and this one.
  if (keeper == nullptr || holder.use_count() != 2 || keeper->owner.use_count() != 1) return nullptr;
  return keeper->references;
}

}  // namespace collectable_detail

// A holder for a pybind11 class registered with collectableHolderSetup<T>():
// Python owns `owned` through it, and the instance reports `references` to
// the collector while it is the only owner.
template <typename T>
std::shared_ptr<T> collectableHolder(std::shared_ptr<T> owned, PythonReferences* references) {
  T* const raw = owned.get();
  return std::shared_ptr<T>(raw, collectable_detail::Keeper{std::move(owned), references});
}

// Makes the instances of a pybind11 class held by std::shared_ptr<T> take part
// in cycle collection (pass it to pybind11::class_). Instances whose holder
// does not come from collectableHolder report nothing.
template <typename T>
pybind11::custom_type_setup collectableHolderSetup() {
  return pybind11::custom_type_setup([](PyHeapTypeObject* heapType) {
    PyTypeObject* const type = &heapType->ht_type;
    type->tp_flags |= Py_TPFLAGS_HAVE_GC;
    type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
      Py_VISIT(Py_TYPE(self));
      if (PythonReferences* references = collectable_detail::instanceReferences<T>(self)) {
        return references->visitPythonReferences(visit, arg);
      }
      return 0;
    };
    type->tp_clear = [](PyObject* self) -> int {
      if (PythonReferences* references = collectable_detail::instanceReferences<T>(self)) {
        references->clearPythonReferences();
      }
      return 0;
    };
  });
}

}  // namespace tesri::common
