#pragma once

#include <pybind11/pybind11.h>

// Whether library threads may still call into Python. An atexit hook closes
// the gate before the interpreter finalises: from then on handler calls and
// releases of Python references made on library threads return at once
// (references are leaked rather than touched after the interpreter is gone).
namespace tesri::sdk_module {

// Registers the atexit hook that closes the gate (call once, at import).
void installPythonGate();

// Held by a library thread for as long as it may touch Python.
class PythonGateTicket {
 public:
  PythonGateTicket();
  ~PythonGateTicket();
  PythonGateTicket(const PythonGateTicket&) = delete;
  PythonGateTicket& operator=(const PythonGateTicket&) = delete;

  // False when the interpreter is finalising or gone: touch nothing.
  explicit operator bool() const { return admitted_; }

 private:
  bool admitted_;
};

}  // namespace tesri::sdk_module
