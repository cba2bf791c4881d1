# TESRI_SANITIZE builds everything (libraries, modules, C++ tests) under a
# sanitizer: "address" for AddressSanitizer with UndefinedBehaviorSanitizer,
# "thread" for ThreadSanitizer. Such a build is for the test runs only; the
# Python interpreter that loads its modules needs the matching runtime
# preloaded (scripts/sanitize.sh does that, and makes every report of
# UndefinedBehaviorSanitizer end its process with halt_on_error=1: checks
# left recoverable at build time, so that its suppressions still apply).
# scripts/sanitize.sh configures it as RelWithDebInfo, so that
# pybind11_add_module keeps the modules' symbols (it strips Release builds):
# stacks through the bindings have names, and suppressions by function name
# match them.
set(TESRI_SANITIZE "" CACHE STRING "Sanitizer build: address, thread or empty")
set_property(CACHE TESRI_SANITIZE PROPERTY STRINGS "" address thread)

if(TESRI_SANITIZE STREQUAL "address")
  set(_tesri_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer)
elseif(TESRI_SANITIZE STREQUAL "thread")
  set(_tesri_sanitize_flags -fsanitize=thread)
elseif(NOT TESRI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TESRI_SANITIZE must be address, thread or empty, not '${TESRI_SANITIZE}'")
endif()

if(_tesri_sanitize_flags)
  # No optimisation and line tables only: exact, symbolised stacks, built in
  # about half the time an optimised build takes (the tests that run under
  # the sanitizers wait far more than they compute); no link-time
  # optimisation of the modules for the same reason.
  add_compile_options(${_tesri_sanitize_flags} -O0 -g1)
  add_link_options(${_tesri_sanitize_flags})
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION OFF)
endif()
