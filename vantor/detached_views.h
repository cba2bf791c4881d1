#pragma once

// Record attributes that read as views onto a record held inside another
// record (an optional member, a list element). When the held record is about
// to be destroyed, a view still held by Python would point at a destroyed
// record; detachView hands that view the record itself, so it becomes a
// Python object of its own that no longer reaches the owner.

#include <pybind11/pybind11.h>

#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

namespace tesri::vantor {

template <typename Value>
void detachView(Value& value) {
  namespace py = pybind11;
  const py::detail::type_info* const type = py::detail::get_type_info(typeid(Value));
  if (type == nullptr) return;
  const py::handle view = py::detail::get_object_handle(&value, type);
  if (!view) return;
  auto* const instance = reinterpret_cast<py::detail::instance*>(view.ptr());
  auto valueAndHolder = instance->get_value_and_holder(type);
  if (!valueAndHolder || instance->owned || valueAndHolder.holder_constructed()) return;
  auto own = std::make_unique<Value>(std::move(value));
  py::detail::deregister_instance(instance, valueAndHolder.value_ptr(), type);
  valueAndHolder.value_ptr() = own.get();
  new (std::addressof(valueAndHolder.holder<std::unique_ptr<Value>>())) std::unique_ptr<Value>(std::move(own));
  valueAndHolder.set_holder_constructed();
  instance->owned = true;
  py::detail::register_instance(instance, valueAndHolder.value_ptr(), type);
}

}  // namespace tesri::vantor
