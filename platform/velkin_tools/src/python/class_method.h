#pragma once

// Binds a class method: the function receives the class it is called on as
// its first argument (`cls`), as a Python classmethod does.

#include <utility>

#include <pybind11/pybind11.h>

namespace velkin::tools::python {

template <typename Func, typename... Extra>
void defClassMethod(pybind11::handle cls, const char* name, Func&& function,
                    const Extra&... extra) {
  const pybind11::cpp_function bound(std::forward<Func>(function), pybind11::name(name),
                                     pybind11::arg("cls"), extra...);
  auto method = pybind11::reinterpret_steal<pybind11::object>(PyClassMethod_New(bound.ptr()));
  if (!method) {
    throw pybind11::error_already_set();
  }
  pybind11::setattr(cls, name, method);
}

}  // namespace velkin::tools::python
