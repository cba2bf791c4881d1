/*
 * Looks up handler attributes and calls Python callables, turning Python failures into C++
 * exceptions.
 */
#include "tesri/common/delivery.h"

namespace py = pybind11;

namespace tesri::common {

py::object handlerOf(const py::handle& target, const char* name) {
  PyObject* const value = PyObject_GetAttrString(target.ptr(), name);
  if (value == nullptr) {
    // Any lookup failure, not only a missing attribute, yields None.
    PyErr_Clear();
    return py::none();
  }
  return py::reinterpret_steal<py::object>(value);
}

py::object callPython(PyObject* callable, PyObject* const* args, std::size_t positional, PyObject* keywordNames) {
  PyObject* result = nullptr;
  try {
    result = PyObject_Vectorcall(callable, args, positional, keywordNames);
  } catch (const abi::__forced_unwind&) {
    noteThreadEndedByInterpreter();
    throw;
  }
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

}  // namespace tesri::common
