#include "tesri/common/python_references.h"

#include <algorithm>
#include <mutex>

#include "tesri/common/library_thread_lock.h"

namespace py = pybind11;

namespace tesri::common {
namespace {

// The sets alive, for the exit sequence. Never destroyed: sets may go away
// on library threads during process exit.
struct LiveSets {
  std::mutex mutex;
  std::vector<PythonReferenceSet*> sets;
};

LiveSets& liveSets() {
  static auto* const instance = new LiveSets();
  return *instance;
}

}  // namespace

void releaseTaken(std::vector<PyObject*>& taken) noexcept {
  for (PyObject* object : taken) Py_DECREF(object);
  taken.clear();
}

void PythonReferences::clearPythonReferences() {
  std::vector<PyObject*> taken;
  takePythonReferences(taken);
  releaseTaken(taken);
}

// ---------------------------------------------------------------- PythonReference

PythonReference::PythonReference() noexcept : object_(nullptr) {}

PythonReference::PythonReference(py::object object) noexcept : object_(object.release().ptr()) {}

PythonReference::~PythonReference() {
  // Owners release the reference first; one still held here is released only
  // by a thread that holds the lock (a constructor that failed part-way).
  PyObject* const object = object_.load(std::memory_order_acquire);
  if (object != nullptr && Py_IsInitialized() != 0 && PyGILState_Check() != 0) Py_DECREF(object);
}

py::object PythonReference::get() const {
  PyObject* const object = object_.load(std::memory_order_acquire);
  if (object == nullptr) return py::none();
  return py::reinterpret_borrow<py::object>(object);
}

bool PythonReference::isNone() const noexcept {
  PyObject* const object = object_.load(std::memory_order_acquire);
  return object == nullptr || object == Py_None;
}

PyObject* PythonReference::take() noexcept { return object_.exchange(nullptr, std::memory_order_acq_rel); }

void PythonReference::reset() noexcept { Py_XDECREF(take()); }

void PythonReference::leak() noexcept { object_.store(nullptr, std::memory_order_release); }

int PythonReference::visit(visitproc visit, void* arg) const {
  PyObject* const object = object_.load(std::memory_order_acquire);
  Py_VISIT(object);
  return 0;
}

// ---------------------------------------------------------------- DeliveryReference

DeliveryReference::~DeliveryReference() {
  if (threadEndedByInterpreter()) object_.release();
}

// ---------------------------------------------------------------- PythonReferenceSet

PythonReferenceSet::PythonReferenceSet() {
  LiveSets& live = liveSets();
  const std::lock_guard<std::mutex> lock(live.mutex);
  live.sets.push_back(this);
}

PythonReferenceSet::~PythonReferenceSet() {
  LiveSets& live = liveSets();
  const std::lock_guard<std::mutex> lock(live.mutex);
  live.sets.erase(std::remove(live.sets.begin(), live.sets.end(), this), live.sets.end());
}

void PythonReferenceSet::put(const void* key, std::shared_ptr<PythonReferences> references) {
  // The entry replaced goes last, after the set is consistent: its release
  // may run Python code that uses the set again.
  std::shared_ptr<PythonReferences> replaced;
  const auto it =
      std::find_if(entries_.begin(), entries_.end(), [key](const auto& entry) { return entry.first == key; });
  if (it != entries_.end()) {
    replaced = std::exchange(it->second, std::move(references));
  } else {
    entries_.emplace_back(key, std::move(references));
  }
}

void PythonReferenceSet::dropAll() {
  const auto dropped = std::move(entries_);
  entries_.clear();
}

int PythonReferenceSet::visitPythonReferences(visitproc visit, void* arg) const {
  for (const auto& entry : entries_) {
    if (const int result = entry.second->visitPythonReferences(visit, arg)) return result;
  }
  return 0;
}

void PythonReferenceSet::takePythonReferences(std::vector<PyObject*>& taken) {
  for (const auto& entry : entries_) entry.second->takePythonReferences(taken);
}

void PythonReferenceSet::clearPythonReferences() {
  std::vector<PyObject*> taken;
  takePythonReferences(taken);
  releaseTaken(taken);
}

void releaseReferencesAtExit() {
  // Taken while no set can go away, released once the registry's lock is let
  // go: releasing runs Python code, which may destroy sets.
  std::vector<PyObject*> taken;
  {
    LiveSets& live = liveSets();
    const std::lock_guard<std::mutex> lock(live.mutex);
    for (PythonReferenceSet* set : live.sets) set->takePythonReferences(taken);
  }
  releaseTaken(taken);
}

}  // namespace tesri::common
