#pragma once

// Attribute binding with strict value types. pybind11's own casters already
// refuse most wrong values with TypeError; on top of that, scalar and text
// attributes here refuse the values its conversions would otherwise take
// silently: a bool where a number is expected (and a number where a bool
// is), bytes where text is, a float where a time span is. All checks run in
// C++, so an assignment stays one call.

#include <chrono>
#include <string>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/chrono.h>

namespace velkin::tools::python {

namespace detail {

template <typename T>
struct IsDuration : std::false_type {};
template <typename Rep, typename Period>
struct IsDuration<std::chrono::duration<Rep, Period>> : std::true_type {};

template <typename T>
constexpr bool kStrictScalar = std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                               IsDuration<T>::value;

template <typename T>
const char* expectedName() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    return "int";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "float";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "str";
  } else {
    return "datetime.timedelta";
  }
}

// True when `value` has the Python type an attribute of type T takes.
template <typename T>
bool acceptable(pybind11::handle value) {
  PyObject* object = value.ptr();
  if constexpr (std::is_same_v<T, bool>) {
    return PyBool_Check(object);
  } else if constexpr (std::is_arithmetic_v<T>) {
    return !PyBool_Check(object);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return PyUnicode_Check(object);
  } else {
    return !PyFloat_Check(object);
  }
}

// An int of the right type that does not fit the attribute's integer type.
template <typename T>
bool outOfRange(pybind11::handle value) {
  return std::is_integral_v<T> && !std::is_same_v<T, bool> && PyLong_Check(value.ptr()) &&
         !PyBool_Check(value.ptr());
}

[[noreturn]] inline void refuse(const std::string& owner, const char* name, const char* expected,
                                pybind11::handle value, bool outOfRange) {
  const std::string where = owner + "." + name + ": ";
  if (outOfRange) {
    throw pybind11::type_error(where + std::string(pybind11::repr(value)) + " is out of range");
  }
  throw pybind11::type_error(
      where + "expected " + expected + ", got " +
      std::string(pybind11::str(pybind11::type::handle_of(value).attr("__name__"))));
}

}  // namespace detail

// Chains attribute definitions onto a pybind11 class:
//   fields(py::class_<T>(m, "T")).def(py::init<>()).field("x", &T::x);
template <typename PyClass>
class FieldBinder {
 public:
  explicit FieldBinder(PyClass cls) : cls_(std::move(cls)) {}

  template <typename... Args>
  FieldBinder& def(Args&&... args) {
    cls_.def(std::forward<Args>(args)...);
    return *this;
  }

  template <typename... Args>
  FieldBinder& def_static(Args&&... args) {
    cls_.def_static(std::forward<Args>(args)...);
    return *this;
  }

  template <typename... Args>
  FieldBinder& def_readonly(Args&&... args) {
    cls_.def_readonly(std::forward<Args>(args)...);
    return *this;
  }

  template <typename... Args>
  FieldBinder& def_property_readonly(Args&&... args) {
    cls_.def_property_readonly(std::forward<Args>(args)...);
    return *this;
  }

  template <typename Class, typename T>
  FieldBinder& field(const char* name, T Class::*member) {
    if constexpr (detail::kStrictScalar<T>) {
      const std::string owner = pybind11::str(cls_.attr("__name__"));
      cls_.def_property(
          name, [member](const Class& self) { return self.*member; },
          [member, name, owner](Class& self, pybind11::handle value) {
            pybind11::detail::make_caster<T> caster;
            if (!detail::acceptable<T>(value) || !caster.load(value, true)) {
              detail::refuse(owner, name, detail::expectedName<T>(), value,
                             detail::outOfRange<T>(value));
            }
            self.*member = pybind11::detail::cast_op<T>(std::move(caster));
          });
    } else {
      cls_.def_readwrite(name, member);
    }
    return *this;
  }

  PyClass& cls() { return cls_; }

 private:
  PyClass cls_;
};

template <typename PyClass>
FieldBinder<PyClass> fields(PyClass cls) {
  return FieldBinder<PyClass>(std::move(cls));
}

}  // namespace velkin::tools::python
