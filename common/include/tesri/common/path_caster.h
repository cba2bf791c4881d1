#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

// File-system paths cross into Python as plain `str` only. Python's path
// objects, bytes and anything else are refused, so a path member always holds
// exactly the text the script gave. A str holding a NUL character is refused
// with ValueError: the operating system would cut the path at the NUL. Include this header (and never
// pybind11/stl/filesystem.h) in every file that converts a std::filesystem::path.

namespace pybind11::detail {

template <>
class type_caster<std::filesystem::path> {
 public:
  PYBIND11_TYPE_CASTER(std::filesystem::path, const_name("str"));

  bool load(handle src, bool /*convert*/) {
    if (!src || !PyUnicode_Check(src.ptr())) {
      return false;
    }
    // The same error handler as cast() below, so that a path whose bytes are
    // not UTF-8 reads as a str that converts back to the very same bytes.
    PyObject* const bytes = PyUnicode_AsEncodedString(src.ptr(), "utf-8", "surrogateescape");
    if (bytes == nullptr) {
      PyErr_Clear();
      return false;
    }
    const object owned = reinterpret_steal<object>(bytes);
    std::string text(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
    if (text.find('\0') != std::string::npos) {
      throw value_error("path holds a NUL character: " + repr(src).cast<std::string>());
    }
    value = std::filesystem::path(std::move(text));
    return true;
  }

  static handle cast(const std::filesystem::path& path, return_value_policy /*policy*/, handle /*parent*/) {
    const std::string& text = path.native();
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
  }
};

}  // namespace pybind11::detail
