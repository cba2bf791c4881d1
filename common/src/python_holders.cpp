#include "tesri/common/python_holders.h"

namespace py = pybind11;

namespace tesri::common {

GilSafePythonObject::~GilSafePythonObject() {
  if (ref_.isNone()) {
    ref_.leak();  // None (or nothing): no count worth touching the interpreter for
    return;
  }
  const GateTicket ticket(GateUse::Release);
  if (!ticket || threadEndedByInterpreter()) {
    ref_.leak();  // the interpreter is exiting or gone: leak rather than touch it
    return;
  }
  const LibraryThreadLock lock;
  ref_.reset();
}

void GilSafePythonObject::takePythonReferences(std::vector<PyObject*>& taken) {
  if (PyObject* const object = ref_.take()) taken.push_back(object);
}

void leakForever(std::shared_ptr<void> owner) {
  struct Kept {
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> owners;
  };
  static auto* const kept = new Kept();  // never destroyed: that is the point
  const std::lock_guard<std::mutex> lock(kept->mutex);
  kept->owners.push_back(std::move(owner));
}

void releaseLibraryOwner(std::shared_ptr<void> owner) {
  if (!owner) return;
  if (exitLeftThreadsBehind()) {
    leakForever(std::move(owner));
    return;
  }
  if (Py_IsInitialized() != 0 && PyGILState_Check() != 0) {
    withoutLock([&owner] { owner.reset(); });
  } else {
    owner.reset();
  }
}

}  // namespace tesri::common
