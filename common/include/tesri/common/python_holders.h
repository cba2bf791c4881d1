#pragma once

// Owners that connect Python and library lifetimes safely across threads and
// across interpreter exit.
//
// GilSafePythonObject: one strong Python reference that library threads may
//   read and whose last owner may go away on any thread.
// lockReleasingOwner: how Python holds a library object whose destructor may
//   join threads that wait for the interpreter lock, with the Python
//   references that object holds for Python.
// LiveObjects: a weak set of library objects that the module's exit sequence
//   stops.

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "tesri/common/interpreter_gate.h"
#include "tesri/common/library_thread_lock.h"
#include "tesri/common/lock_release.h"
#include "tesri/common/python_threads_api.h"
#include "zendel/oss/thread_hooks.h"
#include "tesri/common/python_references.h"

namespace tesri::common {

// Holder of one Python object (None included), shared by the function
// objects a library keeps. Create it while holding the lock; read it with
// get() under the lock (a new reference, None once dropped). Its reference is
// shown to the cycle collector by the set of its Python owner
// (python_references.h), which may drop it. The destructor drops the
// reference under the lock, taken on whatever thread it runs; once the
// interpreter exits (or is gone) the reference is leaked instead.
class TESRI_PYTHON_THREADS_API GilSafePythonObject final : public PythonReferences {
 public:
  explicit GilSafePythonObject(pybind11::object object) : ref_(std::move(object)) {}
  ~GilSafePythonObject() override;

  GilSafePythonObject(const GilSafePythonObject&) = delete;
  GilSafePythonObject& operator=(const GilSafePythonObject&) = delete;

  pybind11::object get() const { return ref_.get(); }
  bool isNone() const noexcept { return ref_.isNone(); }

  int visitPythonReferences(visitproc visit, void* arg) const override { return ref_.visit(visit, arg); }
  void takePythonReferences(std::vector<PyObject*>& taken) override;

 private:
  PythonReference ref_;
};

using GilSafePythonObjectPtr = std::shared_ptr<GilSafePythonObject>;

// Keeps `owner` for the life of the process: what is never destroyed.
TESRI_PYTHON_THREADS_API void leakForever(std::shared_ptr<void> owner);

// Releases one owner of a library object: with the interpreter lock released
// when the calling thread holds it, so that the destructor may join threads
// that wait for the lock; leaked instead once the exit sequence left threads
// behind that such a join would wait for forever.
TESRI_PYTHON_THREADS_API void releaseLibraryOwner(std::shared_ptr<void> owner);

// Who besides Python may own a library object that Python holds.
enum class Owners {
  // The library may hold the object too (it made it, or Python handed it
  // over): only the object's own owner count tells whether Python is alone.
  Shared,
  // Python made the object and the library holds it only through copies of
  // Python's owner (the library may hold it weakly).
  Python,
};

// The deleter of Python's owner of a library object: releases the library's
// owner through releaseLibraryOwner, and keeps the Python references that the
// object holds for Python (python_references.h).
struct LibraryOwner {
  std::shared_ptr<void> inner;
  Owners owners;
  std::unique_ptr<PythonReferenceSet> references;
  // The process that made the owner (see zendel::oss::forkGeneration).
  std::uint64_t forkGeneration = zendel::oss::forkGeneration();

  // The object goes first (its threads end), then the references the set
  // holds; entries that do not own what they refer to are never used again.
  // In a child made by fork() an object of the parent is kept, never
  // destroyed: its threads do not exist in the child.
  template <typename T>
  void operator()(T*) {
    if (forkGeneration != zendel::oss::forkGeneration()) {
      leakForever(std::move(inner));
    } else {
      releaseLibraryOwner(std::move(inner));
    }
    references.reset();
  }

  // True while Python's owner `outer` is the only owner of the object, so
  // that the Python references it holds are reachable only from Python's
  // owner. Lock held.
  bool soleOwner(long outerCount) const noexcept {
    return outerCount == 1 && (owners == Owners::Python || inner.use_count() == 1);
  }
};

// A shared owner of `inner`'s object whose last release goes through
// releaseLibraryOwner. Python holds library objects with threads through it.
// In a child made by fork() an object of the parent is kept, never destroyed:
// its threads do not exist in the child.
template <typename T>
std::shared_ptr<T> lockReleasingOwner(std::shared_ptr<T> inner, Owners owners = Owners::Shared) {
  if (!inner) return inner;
  T* const raw = inner.get();
  return std::shared_ptr<T>(raw, LibraryOwner{std::move(inner), owners, nullptr});
}

// The Python references that the object of `owner`, made by
// lockReleasingOwner, holds for Python; made on first use. Lock held.
template <typename T>
PythonReferenceSet& pythonReferencesOf(const std::shared_ptr<T>& owner) {
  LibraryOwner* const deleter = std::get_deleter<LibraryOwner>(owner);
  if (deleter == nullptr) throw std::logic_error("a library object Python holds has no lock-releasing owner");
  if (!deleter->references) deleter->references = std::make_unique<PythonReferenceSet>();
  return *deleter->references;
}

// The library's own owner of the object of `owner`: the one Python's owner
// keeps when `owner` comes from lockReleasingOwner, else `owner` itself.
template <typename T>
std::shared_ptr<T> libraryOwnerOf(const std::shared_ptr<T>& owner) {
  if (const LibraryOwner* const deleter = std::get_deleter<LibraryOwner>(owner)) {
    return std::shared_ptr<T>(deleter->inner, owner.get());
  }
  return owner;
}

// What Python is handed for a library value: a library object held by a
// shared owner goes through lockReleasingOwner, any other value as it is.
namespace holders_detail {
template <typename T>
struct IsSharedOwner : std::false_type {};
template <typename T>
struct IsSharedOwner<std::shared_ptr<T>> : std::true_type {};
}  // namespace holders_detail

template <typename T>
decltype(auto) heldByPython(T&& value) {
  if constexpr (holders_detail::IsSharedOwner<std::decay_t<T>>::value) {
    return lockReleasingOwner(std::decay_t<T>(std::forward<T>(value)));
  } else {
    return std::forward<T>(value);
  }
}

// The library objects of one kind that Python holds, remembered weakly, so
// that the exit sequence can stop those still alive. In a child made by
// fork() only the objects made in the child count: the parent's are its own.
template <typename T>
class LiveObjects {
 public:
  // Remembers the library's own owner (libraryOwnerOf): looking at the set
  // never changes how many owners Python's owner has.
  void track(const std::shared_ptr<T>& object) {
    std::weak_ptr<T> weak = libraryOwnerOf(object);
    const std::lock_guard<std::mutex> lock(mutex_);
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [](const Tracked& tracked) { return tracked.object.expired(); }),
                   objects_.end());
    objects_.push_back(Tracked{std::move(weak), zendel::oss::forkGeneration()});
  }

  // The objects of this process still alive, held strongly for the caller.
  std::vector<std::shared_ptr<T>> alive() const {
    std::vector<std::shared_ptr<T>> result;
    const std::uint64_t here = zendel::oss::forkGeneration();
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& tracked : objects_) {
      if (tracked.forkGeneration != here) continue;
      if (auto object = tracked.object.lock()) result.push_back(std::move(object));
    }
    return result;
  }

  // Calls `stop` on each object still alive; the held shares are released
  // afterwards through releaseLibraryOwner. Runs without the interpreter lock.
  template <typename Stop>
  void stopAll(Stop&& stop) const {
    for (auto& object : alive()) {
      stop(*object);
      releaseLibraryOwner(std::move(object));
    }
  }

 private:
  struct Tracked {
    std::weak_ptr<T> object;
    std::uint64_t forkGeneration;  // of the process that made it
  };

  mutable std::mutex mutex_;
  std::vector<Tracked> objects_;
};

// Where a LiveObjects set lives: never destroyed, since the exit sequence and
// library threads may use it during process exit.
template <typename T>
LiveObjects<T>& liveObjects() {
  static auto* const instance = new LiveObjects<T>();
  return *instance;
}

}  // namespace tesri::common
