#pragma once

// The compiled part loads in the main interpreter only: the binding library's
// set-up takes the interpreter lock through the main interpreter's thread
// state, which in a subinterpreter waits for ever. The entry point therefore
// refuses a subinterpreter at once, before anything else runs, with an
// ImportError that says so. Used like PYBIND11_MODULE(name, variable).

#include <pybind11/pybind11.h>

namespace velkin::tools::python {

// True in the main interpreter; otherwise sets ImportError and returns false.
inline bool importedInMainInterpreter(const char* dottedName) {
  if (PyInterpreterState_Get() == PyInterpreterState_Main()) return true;
  PyErr_Format(PyExc_ImportError,
               "%s cannot be imported in a subinterpreter: it supports the main interpreter only. "
               "Import it in the main interpreter.",
               dottedName);
  return false;
}

}  // namespace velkin::tools::python

#define VELKIN_MAIN_INTERPRETER_MODULE(name, dottedName, variable)                           \
  PYBIND11_MODULE_PYINIT(name##_in_main_interpreter)                                         \
  extern "C" PYBIND11_EXPORT PyObject* PyInit_##name() {                                      \
    if (!::velkin::tools::python::importedInMainInterpreter(dottedName)) return nullptr;           \
    return PyInit_##name##_in_main_interpreter();                                            \
  }                                                                                          \
  PYBIND11_MODULE_EXEC(name##_in_main_interpreter, variable)
