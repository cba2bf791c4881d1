#pragma once

// Attribute binding for the record classes: fast and with strict value
// types.
//
// Every streamed sample is built by a row of attribute assignments, so each
// attribute is a plain getset descriptor whose setter converts the value in
// C++ directly, without going through a bound function call. Values are
// checked by pybind11's casters (wrong types and out-of-range integers raise
// TypeError); on top of that, plain attributes (numbers, bools, text, time
// spans, and lists and optionals of them, each element included) refuse the
// values those casters would otherwise take silently: a bool where a number
// is expected (and a number where a bool is), bytes where text is, a float
// where a time span is.

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <typeinfo>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/chrono.h>

namespace velkin::tools::python {

namespace detail {

namespace py = pybind11;

template <typename T>
struct IsDuration : std::false_type {};
template <typename Rep, typename Period>
struct IsDuration<std::chrono::duration<Rep, Period>> : std::true_type {};

// False when `value` is of a Python type a scalar attribute of type T must
// refuse although pybind11 would convert it.
template <typename T>
bool acceptable(PyObject* value) {
  if constexpr (std::is_same_v<T, bool>) {
    return PyBool_Check(value);
  } else if constexpr (std::is_arithmetic_v<T>) {
    return !PyBool_Check(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return PyUnicode_Check(value);
  } else if constexpr (IsDuration<T>::value) {
    return !PyFloat_Check(value);
  } else {
    return true;
  }
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename U>
struct IsOptional<std::optional<U>> : std::true_type {
  using Value = U;
};

// True when `value` is a `timedelta`. Imports the datetime C API on first
// use (each file that includes datetime.h has its own pointer to it).
inline bool isTimeSpan(PyObject* value) {
  if (PyDateTimeAPI == nullptr) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) {
      PyErr_Clear();
      return false;
    }
  }
  return PyDelta_Check(value);
}

// Whether a time span fits a duration of type T: a `timedelta` may span far
// more days than a 64-bit count of microseconds holds, and pybind11's
// conversion would silently wrap.
template <typename T>
bool durationFits(PyObject* value) {
  using Days = std::chrono::duration<typename T::rep, std::ratio<86400>>;
  constexpr auto kMaxDays = std::chrono::duration_cast<Days>(T::max()).count();
  if (!isTimeSpan(value)) {
    return true;
  }
  const auto days = static_cast<typename T::rep>(PyDateTime_DELTA_GET_DAYS(value));
  return days < kMaxDays && days > -kMaxDays;
}

// An int of an acceptable type that does not fit the attribute's integer
// type, or a time span too long for its duration type (also for optional
// attributes).
template <typename T>
bool outOfRange(PyObject* value) {
  if constexpr (IsOptional<T>::value) {
    return outOfRange<typename IsOptional<T>::Value>(value);
  } else if constexpr (IsDuration<T>::value) {
    return !durationFits<T>(value);
  } else {
    return std::is_integral_v<T> && !std::is_same_v<T, bool> && PyLong_Check(value) &&
           !PyBool_Check(value);
  }
}

template <typename T>
struct IsVector : std::false_type {};
template <typename E>
struct IsVector<std::vector<E>> : std::true_type {
  using Element = E;
};

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename E>
struct IsSharedPtr<std::shared_ptr<E>> : std::true_type {
  using Element = E;
};

template <typename T>
struct FixedSize : std::integral_constant<std::size_t, 0> {};
template <typename E, std::size_t N>
struct FixedSize<std::array<E, N>> : std::integral_constant<std::size_t, N> {
  using Element = E;
};

// Plain values: numbers, bools, text and time spans, and lists, fixed-size
// arrays and optionals of them, nested to any depth. These are loaded by
// `loadPlain` below, which applies the checks of `acceptable` to every
// element; records and enums go through their own (already strict) casters.
template <typename T>
struct IsPlain : std::bool_constant<std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                                    IsDuration<T>::value> {};
template <typename E, std::size_t N>
struct IsPlain<std::array<E, N>> : IsPlain<E> {};
template <typename E>
struct IsPlain<std::vector<E>> : IsPlain<E> {};
template <typename U>
struct IsPlain<std::optional<U>> : IsPlain<U> {};

// The kind of value an attribute of type T takes, for error texts.
template <typename T>
std::string describe() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    return "int";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "float";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "str";
  } else if constexpr (IsDuration<T>::value) {
    return "datetime.timedelta";
  } else if constexpr (FixedSize<T>::value > 0) {
    return "list of " + std::to_string(FixedSize<T>::value) + " " +
           describe<typename FixedSize<T>::Element>();
  } else if constexpr (IsVector<T>::value) {
    return "list of " + describe<typename IsVector<T>::Element>();
  } else if constexpr (IsOptional<T>::value) {
    return describe<typename IsOptional<T>::Value>() + " or None";
  } else if constexpr (IsSharedPtr<T>::value) {
    return describe<typename IsSharedPtr<T>::Element>() + " or None";
  } else if constexpr (std::is_enum_v<T>) {
    try {
      return py::str(py::type::handle_of(py::cast(T{})).attr("__qualname__"));
    } catch (const std::exception&) {
      return py::type_id<T>();
    }
  } else if (const auto* type = py::detail::get_type_info(typeid(T))) {
    return py::str(py::handle(reinterpret_cast<PyObject*>(type->type)).attr("__qualname__"));
  } else {
    return py::type_id<T>();
  }
}

// Loads a plain value (see IsPlain) into `target`, which changes only when
// the whole value loaded. Sequences are taken as lists or tuples directly and
// as other sequences (never text or bytes) through a list of their items.
// Returns false, with no Python error set, when the value is refused.
template <typename T>
bool loadPlain(PyObject* value, T& target) {
  if constexpr (IsOptional<T>::value) {
    if (value == Py_None) {
      target.reset();
      return true;
    }
    typename IsOptional<T>::Value loaded{};
    if (!loadPlain(value, loaded)) {
      return false;
    }
    target = std::move(loaded);
    return true;
  } else if constexpr (IsVector<T>::value || FixedSize<T>::value > 0) {
    if (PyUnicode_Check(value) || PyBytes_Check(value) || PyByteArray_Check(value)) {
      return false;
    }
    py::object items;
    if (PyList_Check(value) || PyTuple_Check(value)) {
      items = py::reinterpret_borrow<py::object>(value);
    } else {
      if (!PySequence_Check(value)) {
        return false;
      }
      items = py::reinterpret_steal<py::object>(PySequence_Fast(value, ""));
      if (!items) {
        PyErr_Clear();
        return false;
      }
    }
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(items.ptr());
    T loaded{};
    if constexpr (IsVector<T>::value) {
      loaded.resize(static_cast<std::size_t>(size));
    } else if (size != static_cast<Py_ssize_t>(FixedSize<T>::value)) {
      return false;
    }
    for (Py_ssize_t i = 0; i < size; ++i) {
      // Converting an element may run Python code (`__float__`, `__index__`)
      // that changes a list: re-read it each time, hold the element, and
      // refuse a list whose length changed meanwhile.
      if (PySequence_Fast_GET_SIZE(items.ptr()) != size) {
        return false;
      }
      const auto element =
          py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(items.ptr(), i));
      if (!loadPlain(element.ptr(), loaded[static_cast<std::size_t>(i)])) {
        return false;
      }
    }
    if (PySequence_Fast_GET_SIZE(items.ptr()) != size) {
      return false;
    }
    target = std::move(loaded);
    return true;
  } else {
    py::detail::make_caster<T> caster;
    if (!acceptable<T>(value) || !caster.load(py::handle(value), true)) {
      PyErr_Clear();
      return false;
    }
    if constexpr (IsDuration<T>::value) {
      if (!durationFits<T>(value)) {
        return false;
      }
    }
    target = py::detail::cast_op<T&&>(std::move(caster));
    return true;
  }
}

// What a descriptor needs for its error texts.
struct FieldInfo {
  std::string owner;  // class name
  std::string name;   // attribute name
};

template <typename T>
void raiseRefused(const FieldInfo& info, PyObject* value) {
  const std::string where = info.owner + "." + info.name + ": ";
  const char* typeName = Py_TYPE(value)->tp_name;
  std::string text;
  if (outOfRange<T>(value)) {
    const py::str shown = py::repr(value);
    text = where + std::string(shown) + " is out of range";
  } else {
    text = where + "expected " + describe<T>() + ", got " + typeName;
  }
  PyErr_SetString(PyExc_TypeError, text.c_str());
}

// raiseRefused for use inside an exception handler: never throws.
template <typename T>
void refuseQuietly(const FieldInfo& info, PyObject* value) noexcept {
  try {
    raiseRefused<T>(info, value);
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (...) {
    PyErr_Format(PyExc_TypeError, "%s.%s: value of type %s refused", info.owner.c_str(),
                 info.name.c_str(), Py_TYPE(value)->tp_name);
  }
}

// Loads one plain argument (see IsPlain) of a constructor with the checks of
// an attribute assignment; a refused value raises the same TypeError.
template <typename T>
void loadArgument(const FieldInfo& info, py::handle value, T& target) {
  if (!loadPlain(value.ptr(), target)) {
    raiseRefused<T>(info, value.ptr());
    throw py::error_already_set();
  }
}

template <typename Class>
const py::detail::type_info* typeInfoOf() {
  static const py::detail::type_info* const type = py::detail::get_type_info(typeid(Class));
  return type;
}

// The C++ record of type Class inside a pybind11 instance, or null (with
// TypeError set) when the instance was never initialised.
template <typename Class>
Class* recordOf(PyObject* self) {
  auto* inst = reinterpret_cast<py::detail::instance*>(self);
  const py::detail::value_and_holder holder =
      inst->get_value_and_holder(typeInfoOf<Class>(), /*throw_if_missing=*/false);
  void* value = holder ? holder.value_ptr() : nullptr;
  if (value == nullptr) {
    PyErr_Format(PyExc_TypeError, "%s instance is not initialised", Py_TYPE(self)->tp_name);
  }
  return static_cast<Class*>(value);
}

template <typename>
struct MemberTraits;
template <typename C, typename T>
struct MemberTraits<T C::*> {
  using Class = C;
  using Type = T;
};

template <auto Member>
struct Field {
  using Class = typename MemberTraits<decltype(Member)>::Class;
  using Type = typename MemberTraits<decltype(Member)>::Type;

  // A record-typed member reads back as a view that keeps its owner alive
  // (assigning the member copies into it, so the view stays valid). Every
  // other member, sequences and optional records included, reads back as a
  // new copy, since replacing it would free what a view points into.
  static constexpr py::return_value_policy kPolicy =
      std::is_base_of_v<py::detail::type_caster_generic, py::detail::make_caster<Type>>
          ? py::return_value_policy::reference_internal
          : py::return_value_policy::copy;

  static PyObject* get(PyObject* self, void* /*closure*/) {
    Class* record = recordOf<Class>(self);
    if (record == nullptr) {
      return nullptr;
    }
    try {
      return py::detail::make_caster<Type>::cast(record->*Member, kPolicy, py::handle(self))
          .ptr();
    } catch (py::error_already_set& error) {
      error.restore();
    } catch (const std::exception& error) {
      PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
  }

  static int set(PyObject* self, PyObject* value, void* closure) {
    const auto& info = *static_cast<const FieldInfo*>(closure);
    if (value == nullptr) {
      PyErr_Format(PyExc_AttributeError, "%s.%s cannot be deleted", info.owner.c_str(),
                   info.name.c_str());
      return -1;
    }
    Class* record = recordOf<Class>(self);
    if (record == nullptr) {
      return -1;
    }
    try {
      if constexpr (IsPlain<Type>::value) {
        if (!loadPlain(value, record->*Member)) {
          raiseRefused<Type>(info, value);
          return -1;
        }
        return 0;
      } else {
        py::detail::make_caster<Type> caster;
        if (!caster.load(py::handle(value), true)) {
          if (!PyErr_Occurred()) {
            raiseRefused<Type>(info, value);
          }
          return -1;
        }
        record->*Member = py::detail::cast_op<Type&&>(std::move(caster));
        return 0;
      }
    } catch (py::error_already_set& error) {
      error.restore();
    } catch (const py::reference_cast_error&) {
      // pybind11 loads None as a null record, which it refuses only when the
      // record is taken out of the caster (also for None inside a list).
      refuseQuietly<Type>(info, value);
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
    } catch (const std::exception& error) {
      PyErr_SetString(PyExc_TypeError, error.what());
    }
    return -1;
  }
};

// `__init__()` of a record class: default-constructs the C++ record. It does
// what pybind11's own constructor binding does for `py::init<>()` (value,
// then holder and registration through the type's `init_instance`), without
// the overload dispatch, since building samples is the hot path.
template <typename Class>
PyObject* defaultInit(PyObject* self, PyObject* /*unused*/) {
  try {
    auto* inst = reinterpret_cast<py::detail::instance*>(self);
    py::detail::value_and_holder holder = inst->get_value_and_holder(typeInfoOf<Class>(), true);
    // A second __init__ on a live record changes nothing, as with pybind11.
    if (!holder.instance_registered()) {
      // The holder that init_instance makes takes ownership of the record.
      holder.value_ptr() = std::make_unique<Class>().release();
      holder.type->init_instance(inst, nullptr);
    }
    Py_RETURN_NONE;
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_TypeError, error.what());
  }
  return nullptr;
}

// Descriptor definitions must outlive their types, which live as long as
// the process; they are made once, when the module is imported.
struct FieldStorage {
  std::deque<FieldInfo> infos;
  std::deque<PyGetSetDef> definitions;
  std::deque<PyMethodDef> methods;
};

inline FieldStorage& fieldStorage() {
  static FieldStorage storage;
  return storage;
}

}  // namespace detail

// Chains attribute definitions onto a pybind11 class:
//   fields(py::class_<T>(m, "T")).def(py::init<>()).field<&T::x>("x");
template <typename PyClass>
class FieldBinder {
 public:
  explicit FieldBinder(PyClass cls) : cls_(std::move(cls)) {}

  template <typename... Args>
  FieldBinder& def(Args&&... args) {
    cls_.def(std::forward<Args>(args)...);
    return *this;
  }

  // A constructor without arguments (see detail::defaultInit).
  FieldBinder& defaultInit() {
    using Class = typename PyClass::type;
    PyMethodDef& definition = detail::fieldStorage().methods.emplace_back(
        PyMethodDef{"__init__", &detail::defaultInit<Class>, METH_NOARGS,
                    "Makes a record with every attribute at its default"});
    auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    const auto descriptor =
        pybind11::reinterpret_steal<pybind11::object>(PyDescr_NewMethod(type, &definition));
    if (!descriptor) {
      throw pybind11::error_already_set();
    }
    cls_.attr("__init__") = descriptor;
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

  template <auto Member>
  FieldBinder& field(const char* name) {
    using F = detail::Field<Member>;
    auto& storage = detail::fieldStorage();
    const std::string owner = pybind11::str(cls_.attr("__name__"));
    detail::FieldInfo& info = storage.infos.emplace_back(detail::FieldInfo{owner, name});
    PyGetSetDef& definition = storage.definitions.emplace_back(
        PyGetSetDef{info.name.c_str(), &F::get, &F::set, nullptr, &info});
    auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    const auto descriptor = pybind11::reinterpret_steal<pybind11::object>(
        PyDescr_NewGetSet(type, &definition));
    if (!descriptor) {
      throw pybind11::error_already_set();
    }
    cls_.attr(name) = descriptor;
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
