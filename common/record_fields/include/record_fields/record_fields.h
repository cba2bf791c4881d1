#pragma once

// Attribute helpers that bind the members of C++ records to Python classes,
// used by every record class of both extension modules and of the
// sensor-data package. An attribute is one of:
//
//   copy          reading hands out a new Python object converted from the
//                 member; writing converts the value and replaces the member
//                 (copyReadOnly: no setter)
//   view          reading gives a Python object that refers to the member
//                 inside its owner and keeps the owner alive; writing copies
//                 the assigned record into the member
//   optionalView  an optional record: None when empty, otherwise a view;
//                 writing None empties it, writing a record copies it in
//   viewList      a list of records: each read gives a new Python list whose
//                 elements are views of the stored records; writing replaces
//                 the stored list with copies of the given elements
//   field         a strict attribute: a plain getset descriptor whose setter
//                 converts in C++ directly (see "Strict attributes" below);
//                 record members read back as views, everything else as copies
//
// A view never outlives what it points into: when an optional record is
// emptied, the Python object that views it takes the record over
// (detachView), and when a list is replaced, the views of its old elements
// keep those elements alive.
//
// Usage, chained onto a pybind11 class:
//   fields(py::class_<T>(m, "T")).def(py::init<>()).copy("x", &T::x).view("y", &T::y);
//
// This header is the one place that reaches into pybind11's internals
// (pybind11::detail); the other binding files use what it names (see also
// the end of this file).

#include <cxxabi.h>

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/chrono.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl_bind.h>

namespace record_fields {

namespace detail {

namespace py = pybind11;

// The registration of a C++ type with pybind11, or null when it has no
// Python class.
template <typename T>
const py::detail::type_info* registeredType() {
  return py::detail::get_type_info(typeid(T));
}

// registeredType for a class that is registered before it is first asked
// for, and asked for on hot paths.
template <typename Class>
const py::detail::type_info* typeInfoOf() {
  static const py::detail::type_info* const type = registeredType<Class>();
  return type;
}

// ---------------------------------------------------------------------------
// Views

// When `value`, held inside another record, is about to be destroyed while a
// Python object still views it, hands that object the record itself: it
// becomes a Python object of its own that no longer reaches the owner.
template <typename Value>
void detachView(Value& value) {
  const py::detail::type_info* const type = registeredType<Value>();
  if (type == nullptr) {
    return;
  }
  const py::handle view = py::detail::get_object_handle(&value, type);
  if (!view) {
    return;
  }
  auto* const instance = reinterpret_cast<py::detail::instance*>(view.ptr());
  auto valueAndHolder = instance->get_value_and_holder(type);
  if (!valueAndHolder || instance->owned || valueAndHolder.holder_constructed()) {
    return;
  }
  auto own = std::make_unique<Value>(std::move(value));
  py::detail::deregister_instance(instance, valueAndHolder.value_ptr(), type);
  valueAndHolder.value_ptr() = own.get();
  new (std::addressof(valueAndHolder.holder<std::unique_ptr<Value>>())) std::unique_ptr<Value>(std::move(own));
  valueAndHolder.set_holder_constructed();
  instance->owned = true;
  py::detail::register_instance(instance, valueAndHolder.value_ptr(), type);
}

// Python objects that currently view elements of `items`.
template <typename Value>
std::vector<py::handle> liveElementViews(std::vector<Value>& items) {
  std::vector<py::handle> views;
  const py::detail::type_info* const type = registeredType<Value>();
  if (type == nullptr) {
    return views;
  }
  for (auto& item : items) {
    if (const py::handle view = py::detail::get_object_handle(&item, type)) {
      views.push_back(view);
    }
  }
  return views;
}

// Replaces a stored list. Views of the old elements, if any, keep the old
// elements alive (moving a vector keeps its elements where they are), so a
// view read before the assignment never points into freed memory; it no
// longer reaches the owner.
template <typename Value>
void replaceList(std::vector<Value>& stored, std::vector<Value> items) {
  const std::vector<py::handle> views = liveElementViews(stored);
  if (!views.empty()) {
    auto retired = std::make_unique<std::vector<Value>>(std::move(stored));
    const py::capsule keeper(retired.get(),
                             [](void* elements) { delete static_cast<std::vector<Value>*>(elements); });
    retired.release();
    for (const py::handle& view : views) {
      py::detail::keep_alive_impl(view, keeper);
    }
  }
  stored = std::move(items);
}

template <typename Value>
void assignOptional(std::optional<Value>& stored, std::optional<Value> value) {
  if (stored && !value) {
    detachView(*stored);
  }
  stored = std::move(value);
}

// ---------------------------------------------------------------------------
// Strict attributes
//
// Every streamed sample of the sensor-data package is built by a row of
// attribute assignments, so each strict attribute is a plain getset
// descriptor whose setter converts the value in C++ directly, without going
// through a bound function call. Values are checked by pybind11's casters
// (wrong types and out-of-range integers raise TypeError); on top of that,
// plain attributes (numbers, bools, text, time spans, and lists and
// optionals of them, each element included) refuse the values those casters
// would otherwise take silently: a bool where a number is expected (and a
// number where a bool is), bytes where text is, a float where a time span is.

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

// The whole days a `timedelta` may span to be converted to a duration of
// type T by pybind11. A `timedelta` spans up to 999999999 days; pybind11
// converts one by adding its days, seconds and microseconds as a signed
// 64-bit count of microseconds and then casting that to T, and neither step
// checks for overflow.
template <typename T>
constexpr long long maxDaysOf() {
  using Days = std::chrono::duration<long long, std::ratio<86400>>;
  constexpr long long kSumDays = std::chrono::duration_cast<Days>(std::chrono::microseconds::max()).count();
  if constexpr (std::is_floating_point_v<typename T::rep>) {
    return kSumDays;
  } else {
    constexpr long long kOwnDays = std::chrono::duration_cast<Days>(T::max()).count();
    return kOwnDays < kSumDays ? kOwnDays : kSumDays;
  }
}

// Whether a time span fits a duration of type T; checked before pybind11's
// conversion runs, which would overflow.
template <typename T>
bool durationFits(PyObject* value) {
  constexpr long long kMaxDays = maxDaysOf<T>();
  if (!isTimeSpan(value)) {
    return true;
  }
  const long long days = PyDateTime_DELTA_GET_DAYS(value);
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
    return std::is_integral_v<T> && !std::is_same_v<T, bool> && PyLong_Check(value) && !PyBool_Check(value);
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
struct IsPlain
    : std::bool_constant<std::is_arithmetic_v<T> || std::is_same_v<T, std::string> || IsDuration<T>::value> {};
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
    return "list of " + std::to_string(FixedSize<T>::value) + " " + describe<typename FixedSize<T>::Element>();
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
  } else if (const auto* type = registeredType<T>()) {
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
      const auto element = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(items.ptr(), i));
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
    if constexpr (IsDuration<T>::value) {
      if (!durationFits<T>(value)) {
        return false;
      }
    }
    py::detail::make_caster<T> caster;
    if (!acceptable<T>(value) || !caster.load(py::handle(value), true)) {
      PyErr_Clear();
      return false;
    }
    target = py::detail::cast_op<T&&>(std::move(caster));
    return true;
  }
}

}  // namespace detail

// What a strict attribute needs for its error texts.
struct FieldInfo {
  std::string owner;  // class name
  std::string name;   // attribute name
};

namespace detail {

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

// raiseRefused for use inside an exception handler: every failure becomes the
// Python error, except the forced unwind of a thread that the exiting
// interpreter ends while the error text runs Python code (a value's
// __repr__): the thread must be let go, so that passes on.
template <typename T>
void refuseQuietly(const FieldInfo& info, PyObject* value) {
  try {
    raiseRefused<T>(info, value);
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    PyErr_Format(PyExc_TypeError, "%s.%s: value of type %s refused", info.owner.c_str(), info.name.c_str(),
                 Py_TYPE(value)->tp_name);
  }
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
struct StrictField {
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
      return py::detail::make_caster<Type>::cast(record->*Member, kPolicy, py::handle(self)).ptr();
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
      PyErr_Format(PyExc_AttributeError, "%s.%s cannot be deleted", info.owner.c_str(), info.name.c_str());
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

// Gives a new instance of Class (made by the type's `tp_new`, not yet
// initialised) a default record and returns that record. It does what
// pybind11's `init_instance` does for `py::init<>()` (holder, then
// registration), with the type information the caller already holds instead
// of looking the type up by its C++ name again for every object. A second
// call on a live instance changes nothing and returns its record.
template <typename Class, typename Holder>
Class* initRecord(py::detail::instance* inst) {
  py::detail::value_and_holder holder = inst->get_value_and_holder(typeInfoOf<Class>(), true);
  if (holder.instance_registered()) {
    return holder.value_ptr<Class>();
  }
  // The holder owns the record as soon as it exists, so a failure below
  // leaves an instance that releases it like any other.
  auto record = std::make_unique<Class>();
  Class* const value = record.get();
  new (std::addressof(holder.holder<Holder>())) Holder(std::move(record));
  holder.value_ptr() = value;
  holder.set_holder_constructed();
  py::detail::register_instance(inst, value, holder.type);
  holder.set_instance_registered();
  return value;
}

// initRecord for callers that take a Python error: null, with the error
// set, when it fails.
template <typename Class, typename Holder>
Class* initRecordOrError(PyObject* self) {
  try {
    return initRecord<Class, Holder>(reinterpret_cast<py::detail::instance*>(self));
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_TypeError, error.what());
  }
  return nullptr;
}

// `__init__()` of a record class: default-constructs the C++ record (see
// initRecord), without pybind11's overload dispatch, since building samples
// is the hot path.
template <typename Class, typename Holder>
PyObject* defaultInit(PyObject* self, PyObject* /*unused*/) {
  if (initRecordOrError<Class, Holder>(self) == nullptr) {
    return nullptr;
  }
  Py_RETURN_NONE;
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

// The Python class of a bound record type whose instances hold their record
// through Holder; null when the type is not bound that way.
template <typename Class, typename Holder>
PyTypeObject* recordClass() {
  const auto* const info = detail::typeInfoOf<Class>();
  if (info == nullptr || info->holder_size_in_ptrs != pybind11::detail::size_in_ptrs(sizeof(Holder))) {
    return nullptr;
  }
  return info->type;
}

// Gives `self`, a new instance of recordClass<Class, Holder>() made by its
// type's `tp_new`, a default record as `__init__()` does, and returns it;
// null with a Python error set when that fails.
template <typename Class, typename Holder>
Class* initNewRecord(PyObject* self) {
  return detail::initRecordOrError<Class, Holder>(self);
}

// Loads one plain argument (numbers, bools, text, time spans, and lists and
// optionals of them) of a constructor with the checks of a strict attribute;
// a refused value raises the same TypeError.
template <typename T>
void loadArgument(const FieldInfo& info, pybind11::handle value, T& target) {
  if (!detail::loadPlain(value.ptr(), target)) {
    detail::raiseRefused<T>(info, value.ptr());
    throw pybind11::error_already_set();
  }
}

// For the hook of `view`: when replacing a record empties an optional
// record inside it, the Python object viewing the emptied record takes it
// over (see detachView) instead of pointing at a destroyed record.
template <typename Value>
void detachIfEmptied(std::optional<Value>& stored, const std::optional<Value>& next) {
  if (stored && !next) {
    detail::detachView(*stored);
  }
}

// Chains attribute definitions onto a pybind11 class (see the top of this
// file for the kinds of attribute).
template <typename PyClass>
class FieldBinder {
 public:
  using Class = typename PyClass::type;

  explicit FieldBinder(PyClass cls) : cls_(std::move(cls)) {}

  template <typename... Args>
  FieldBinder& def(Args&&... args) {
    cls_.def(std::forward<Args>(args)...);
    return *this;
  }

  template <typename... Args>
  FieldBinder& def_readwrite(Args&&... args) {
    cls_.def_readwrite(std::forward<Args>(args)...);
    return *this;
  }

  template <typename... Args>
  FieldBinder& def_readonly(Args&&... args) {
    cls_.def_readonly(std::forward<Args>(args)...);
    return *this;
  }

  template <typename... Args>
  FieldBinder& def_property(Args&&... args) {
    cls_.def_property(std::forward<Args>(args)...);
    return *this;
  }

  template <typename... Args>
  FieldBinder& def_property_readonly(Args&&... args) {
    cls_.def_property_readonly(std::forward<Args>(args)...);
    return *this;
  }

  // A constructor without arguments that default-constructs the record
  // without pybind11's overload dispatch (see detail::defaultInit).
  FieldBinder& defaultInit() {
    using Holder = typename PyClass::holder_type;
    PyMethodDef& definition = detail::fieldStorage().methods.emplace_back(
        PyMethodDef{"__init__", &detail::defaultInit<Class, Holder>, METH_NOARGS,
                    "Makes a record with every attribute at its default"});
    auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    const auto descriptor = pybind11::reinterpret_steal<pybind11::object>(PyDescr_NewMethod(type, &definition));
    if (!descriptor) {
      throw pybind11::error_already_set();
    }
    cls_.attr("__init__") = descriptor;
    return *this;
  }

  // Copy attribute, read-write.
  template <typename Owner, typename Value>
  FieldBinder& copy(const char* name, Value Owner::*member) {
    cls_.def_property(
        name, [member](const Owner& owner) { return owner.*member; },
        [member](Owner& owner, const Value& value) { owner.*member = value; });
    return *this;
  }

  // Copy attribute without a setter: assigning raises AttributeError.
  template <typename Owner, typename Value>
  FieldBinder& copyReadOnly(const char* name, Value Owner::*member) {
    cls_.def_property_readonly(name, [member](const Owner& owner) { return owner.*member; });
    return *this;
  }

  // View of a record member (or of a bound map member).
  template <typename Owner, typename Value>
  FieldBinder& view(const char* name, Value Owner::*member) {
    cls_.def_readwrite(name, member);
    return *this;
  }

  // View of a record member that holds optional records of its own:
  // `beforeReplace(stored, next)` runs before an assignment replaces the
  // stored record, so that views into it can be detached (detachIfEmptied).
  template <typename Owner, typename Value, typename BeforeReplace>
  FieldBinder& view(const char* name, Value Owner::*member, BeforeReplace beforeReplace) {
    cls_.def_property(
        name, [member](const Owner& owner) -> const Value& { return owner.*member; },
        [member, beforeReplace](Owner& owner, const Value& value) {
          beforeReplace(owner.*member, value);
          owner.*member = value;
        },
        pybind11::return_value_policy::reference_internal);
    return *this;
  }

  // Optional record: None when empty, otherwise a view.
  template <typename Owner, typename Value>
  FieldBinder& optionalView(const char* name, std::optional<Value> Owner::*member) {
    cls_.def_property(
        name,
        [member](pybind11::object self) -> pybind11::object {
          auto& value = self.cast<Owner&>().*member;
          if (!value) {
            return pybind11::none();
          }
          return pybind11::cast(&*value, pybind11::return_value_policy::reference_internal, self);
        },
        [member](Owner& owner, std::optional<Value> value) {
          detail::assignOptional(owner.*member, std::move(value));
        });
    return *this;
  }

  // List of records: a new Python list of views on each read.
  template <typename Owner, typename Value>
  FieldBinder& viewList(const char* name, std::vector<Value> Owner::*member) {
    cls_.def_property(
        name,
        [member](pybind11::object self) {
          auto& items = self.cast<Owner&>().*member;
          pybind11::list result;
          for (auto& item : items) {
            result.append(pybind11::cast(&item, pybind11::return_value_policy::reference_internal, self));
          }
          return result;
        },
        [member](Owner& owner, std::vector<Value> items) { detail::replaceList(owner.*member, std::move(items)); });
    return *this;
  }

  // Strict attribute (see "Strict attributes" in detail above).
  template <auto Member>
  FieldBinder& field(const char* name) {
    using F = detail::StrictField<Member>;
    auto& storage = detail::fieldStorage();
    const std::string owner = pybind11::str(cls_.attr("__name__"));
    FieldInfo& info = storage.infos.emplace_back(FieldInfo{owner, name});
    PyGetSetDef& definition =
        storage.definitions.emplace_back(PyGetSetDef{info.name.c_str(), &F::get, &F::set, nullptr, &info});
    auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    const auto descriptor = pybind11::reinterpret_steal<pybind11::object>(PyDescr_NewGetSet(type, &definition));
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

// ---------------------------------------------------------------------------
// Other pybind11 internals the bindings rely on, named here so that this
// header stays the one place that reaches into them.

// The abstract views that keys(), values() and items() of a map bound with
// pybind11::bind_map return. A binding may return its own implementations;
// they show as the map's KeysView, ValuesView and ItemsView classes.
using MapKeysView = pybind11::detail::keys_view;
using MapValuesView = pybind11::detail::values_view;
using MapItemsView = pybind11::detail::items_view;

// The numpy type registered with pybind11 for the C++ type T by any module
// in the interpreter (PYBIND11_NUMPY_DTYPE), or nothing.
template <typename T>
std::optional<pybind11::dtype> registeredDtype() {
  const auto* registered = pybind11::detail::get_numpy_internals().get_type_info(typeid(T), false);
  if (registered == nullptr) {
    return std::nullopt;
  }
  return pybind11::reinterpret_borrow<pybind11::dtype>(registered->dtype_ptr);
}

}  // namespace record_fields
