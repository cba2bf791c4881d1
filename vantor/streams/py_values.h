#pragma once

// Small helpers of the converters: Python values made through the C API, and
// attribute assignment through interned names. Each needs the interpreter
// lock and raises pybind11::error_already_set on failure.

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tesri::vantor::pyvalue {

namespace py = pybind11;

inline py::object steal(PyObject* object) {
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

inline py::object of(bool v) { return py::reinterpret_borrow<py::object>(v ? Py_True : Py_False); }
inline py::object of(std::int64_t v) { return steal(PyLong_FromLongLong(v)); }
inline py::object of(std::int32_t v) { return steal(PyLong_FromLong(v)); }
inline py::object of(std::int16_t v) { return steal(PyLong_FromLong(v)); }
inline py::object of(std::uint64_t v) { return steal(PyLong_FromUnsignedLongLong(v)); }
inline py::object of(std::uint32_t v) { return steal(PyLong_FromUnsignedLong(v)); }
inline py::object of(std::uint16_t v) { return steal(PyLong_FromLong(v)); }
inline py::object of(std::uint8_t v) { return steal(PyLong_FromLong(v)); }
inline py::object of(double v) { return steal(PyFloat_FromDouble(v)); }
inline py::object of(float v) { return steal(PyFloat_FromDouble(static_cast<double>(v))); }
// Strict UTF-8: invalid bytes raise UnicodeDecodeError.
inline py::object of(const std::string& v) {
  return steal(PyUnicode_DecodeUTF8(v.data(), static_cast<Py_ssize_t>(v.size()), "strict"));
}

template <typename T, std::size_t N>
py::object of(const std::array<T, N>& values) {
  py::object list = steal(PyList_New(static_cast<Py_ssize_t>(N)));
  for (std::size_t i = 0; i < N; ++i) {
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), of(values[i]).release().ptr());
  }
  return list;
}

template <typename T>
py::object of(const std::vector<T>& values) {
  py::object list = steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), of(values[i]).release().ptr());
  }
  return list;
}

// An interned attribute name, made once per process and kept for its life
// (never released, so nothing is touched at exit).
class Name {
 public:
  explicit Name(const char* text) : text_(text) {}
  PyObject* get() const {
    if (name_ == nullptr) {
      name_ = PyUnicode_InternFromString(text_);
      if (name_ == nullptr) throw py::error_already_set();
    }
    return name_;
  }

 private:
  const char* text_;
  mutable PyObject* name_ = nullptr;
};

inline void set(const py::object& target, const Name& name, const py::object& value) {
  if (PyObject_SetAttr(target.ptr(), name.get(), value.ptr()) != 0) throw py::error_already_set();
}

template <typename T>
void set(const py::object& target, const Name& name, const T& value) {
  set(target, name, of(value));
}

}  // namespace tesri::vantor::pyvalue
