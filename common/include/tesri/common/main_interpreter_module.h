#pragma once

// Modules that load in the main interpreter only.
//
// The modules call Python from the device library's threads, with one
// interpreter gate, one exit sequence and kept thread states per process:
// that works in the main interpreter only. Imported in a subinterpreter,
// binding-library set-up would take the lock through the main interpreter's
// thread state and wait for ever; so the module's entry point refuses at once,
// before anything else runs, with an ImportError that says so.
//
// TESRI_MAIN_INTERPRETER_MODULE(name, dotted name, variable) is used like
// PYBIND11_MODULE(name, variable).

#include <pybind11/pybind11.h>

namespace tesri::common {

// True in the main interpreter; otherwise sets ImportError and returns false.
// The calling thread holds the lock of the importing interpreter.
inline bool importedInMainInterpreter(const char* dottedName) {
  if (PyInterpreterState_Get() == PyInterpreterState_Main()) return true;
  PyErr_Format(PyExc_ImportError,
               "%s cannot be imported in a subinterpreter: it calls Python from the device library's threads, "
               "which works in the main interpreter only. Import it in the main interpreter.",
               dottedName);
  return false;
}

}  // namespace tesri::common

// The binding library's entry point is built under an inner name and called
// only once the interpreter has been checked.
#define TESRI_MAIN_INTERPRETER_MODULE(name, dottedName, variable)                           \
  PYBIND11_MODULE_PYINIT(name##_in_main_interpreter)                                         \
  extern "C" PYBIND11_EXPORT PyObject* PyInit_##name() {                                      \
    if (!::tesri::common::importedInMainInterpreter(dottedName)) return nullptr;           \
    return PyInit_##name##_in_main_interpreter();                                            \
  }                                                                                          \
  PYBIND11_MODULE_EXEC(name##_in_main_interpreter, variable)
