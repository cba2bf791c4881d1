#pragma once

// Python references that library objects hold on behalf of Python: callbacks
// registered on a stream data interface, observers' handlers, a server's
// handler factory.
//
// Such a reference is reached through native pointers that Python's cycle
// collector cannot follow, so the Python object that owns the library object
// reports it (collectable.h) and, once that object is garbage, drops it.
// Dropping one may happen on any thread holding the interpreter lock while
// library threads deliver: a PythonReference is read under the lock as a new
// reference, so a delivery that has taken it keeps it until its call ends, and
// a delivery that comes later finds None and does nothing.
//
// At interpreter exit, once deliveries have stopped, the exit sequence drops
// every reference still held in a PythonReferenceSet
// (releaseReferencesAtExit), so that the script's globals are finalised.

#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "tesri/common/python_threads_api.h"

namespace tesri::common {

// Python references held by a native object.
class TESRI_PYTHON_THREADS_API PythonReferences {
 public:
  virtual ~PythonReferences() = default;
  // Calls `visit` on each Python reference held (tp_traverse's protocol); the
  // interpreter lock is held.
  virtual int visitPythonReferences(visitproc visit, void* arg) const = 0;
  // Moves the Python references out into `taken`, leaving None in their
  // place; the interpreter lock is held and no Python code runs. Library
  // threads may still deliver: they find None from then on.
  virtual void takePythonReferences(std::vector<PyObject*>& taken) = 0;

  // Drops the Python references (takes them, then releases them). Lock held.
  void clearPythonReferences();
};

// Releases references taken by takePythonReferences. Lock held.
TESRI_PYTHON_THREADS_API void releaseTaken(std::vector<PyObject*>& taken) noexcept;

// One strong reference (None included) that may be dropped while library
// threads read it. Written and read as an object only with the interpreter
// lock held; whether it is None may be asked without the lock.
class TESRI_PYTHON_THREADS_API PythonReference {
 public:
  PythonReference() noexcept;
  explicit PythonReference(pybind11::object object) noexcept;
  // Owners release the reference first (reset or leak); one still held is
  // released when the thread holds the lock, else leaked.
  ~PythonReference();

  PythonReference(const PythonReference&) = delete;
  PythonReference& operator=(const PythonReference&) = delete;

  // A new reference to the object, None once dropped. Lock held.
  pybind11::object get() const;
  // True when the object is None or was dropped. No lock needed.
  bool isNone() const noexcept;
  // Moves the reference out (nullptr when it is dropped already) and holds
  // None. Lock held, or no other thread may use it.
  PyObject* take() noexcept;
  // Drops the reference and holds None. Lock held.
  void reset() noexcept;
  // Gives the reference up without a release (the interpreter is gone).
  void leak() noexcept;
  // Visits the reference unless it is None.
  int visit(visitproc visit, void* arg) const;

 private:
  std::atomic<PyObject*> object_;
};

// A reference taken for one delivery, held while the delivery calls into
// Python: released when the delivery ends, leaked if the interpreter ended
// the thread inside the call (the lock is gone then, and so may be the
// interpreter).
class TESRI_PYTHON_THREADS_API DeliveryReference {
 public:
  explicit DeliveryReference(pybind11::object object) noexcept : object_(std::move(object)) {}
  ~DeliveryReference();

  DeliveryReference(const DeliveryReference&) = delete;
  DeliveryReference& operator=(const DeliveryReference&) = delete;

  const pybind11::object& object() const noexcept { return object_; }
  bool isNone() const noexcept { return object_.is_none(); }

 private:
  pybind11::object object_;
};

// The Python references a library object holds for its Python owner, one
// entry per slot (a stream, the observer, the handler factory). Entries are
// put, replaced and dropped with the interpreter lock held; the set may be
// destroyed on any thread.
class TESRI_PYTHON_THREADS_API PythonReferenceSet {
 public:
  PythonReferenceSet();
  ~PythonReferenceSet();

  PythonReferenceSet(const PythonReferenceSet&) = delete;
  PythonReferenceSet& operator=(const PythonReferenceSet&) = delete;

  // Puts `references` in slot `key` (any address naming the slot), in place
  // of what the slot held.
  void put(const void* key, std::shared_ptr<PythonReferences> references);
  // Drops every entry (the library dropped what they held).
  void dropAll();

  int visitPythonReferences(visitproc visit, void* arg) const;
  void takePythonReferences(std::vector<PyObject*>& taken);
  // Takes the references of every entry and then releases them. Lock held.
  void clearPythonReferences();

 private:
  std::vector<std::pair<const void*, std::shared_ptr<PythonReferences>>> entries_;
};

// Drops, under the interpreter lock, the references of every set alive: the
// exit sequence's last step, after deliveries have stopped. Deliveries still
// running keep the references they took.
TESRI_PYTHON_THREADS_API void releaseReferencesAtExit();

}  // namespace tesri::common
