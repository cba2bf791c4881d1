#pragma once

// Small helpers of the converters: Python values made through the C API, and
// attribute assignment through interned names. Each needs the interpreter
// lock and raises pybind11::error_already_set on failure.

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tesri::pyvalue {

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

// The value, or None when absent.
template <typename T>
py::object of(const std::optional<T>& value) {
  return value ? of(*value) : py::none();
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
//
// It also remembers the C-level setters that assignments through it reached,
// one per type (several classes have attributes of the same name): for a
// class with the standard attribute assignment whose attribute is a getset
// descriptor, Python's assignment finds that descriptor on the type and calls
// its setter. The next assignment to an object of a remembered type calls the
// setter directly, as long as the type's version tag is unchanged (CPython
// gives a type a new tag whenever it or a base is modified, and never gives
// a tag twice), so the outcome is the same as Python's attribute assignment
// without its per-assignment type lookup. Used only with the interpreter
// lock held, which also guards the remembered setters.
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

  // Assigns `value` to the attribute of `target`, as `target.<name> = value`.
  void assign(PyObject* target, PyObject* value) const {
    PyTypeObject* const type = Py_TYPE(target);
    for (const Remembered& entry : remembered_) {
      if (entry.type == type && entry.version != 0 && type->tp_version_tag == entry.version) {
        if (entry.set(target, value, entry.closure) != 0) throw py::error_already_set();
        return;
      }
    }
    if (PyObject_SetAttr(target, get(), value) != 0) throw py::error_already_set();
    remember(type);
  }

 private:
  struct Remembered {
    PyTypeObject* type = nullptr;
    unsigned int version = 0;
    setter set = nullptr;
    void* closure = nullptr;
  };
  // Types remembered per name at most; beyond that the oldest is replaced.
  static constexpr std::size_t kRemembered = 8;

  void remember(PyTypeObject* type) const {
    if (type->tp_setattro != PyObject_GenericSetAttr) return;
    if (!PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG)) return;
    PyObject* const descriptor = _PyType_Lookup(type, get());  // borrowed
    if (descriptor == nullptr || !Py_IS_TYPE(descriptor, &PyGetSetDescr_Type)) return;
    const PyGetSetDef* const definition = reinterpret_cast<PyGetSetDescrObject*>(descriptor)->d_getset;
    if (definition->set == nullptr) return;
    // The type's entry when it has one (its version changed), else the next slot in turn.
    Remembered* slot = nullptr;
    for (Remembered& entry : remembered_) {
      if (entry.type == type) slot = &entry;
    }
    if (slot == nullptr) {
      slot = &remembered_[next_];
      next_ = (next_ + 1) % kRemembered;
    }
    *slot = Remembered{type, type->tp_version_tag, definition->set, definition->closure};
  }

  const char* text_;
  mutable PyObject* name_ = nullptr;
  mutable std::array<Remembered, kRemembered> remembered_{};
  mutable std::size_t next_ = 0;
};

inline void set(const py::object& target, const Name& name, const py::object& value) {
  name.assign(target.ptr(), value.ptr());
}

template <typename T>
void set(const py::object& target, const Name& name, const T& value) {
  set(target, name, of(value));
}

}  // namespace tesri::pyvalue
