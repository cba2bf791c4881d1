#pragma once

// The layer for calling Python from library threads is one shared library
// that every module of the process loads (libtesri_python_threads.so beside
// the modules), so there is one interpreter gate, one exit sequence and one
// grace period per process. Its functions are exported with this mark; the
// rest of it, and everything of pybind11, stays hidden.
#define TESRI_PYTHON_THREADS_API __attribute__((visibility("default")))
