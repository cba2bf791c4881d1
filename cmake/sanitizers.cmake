# TESRI_SANITIZE builds everything (libraries, modules, C++ tests) under a
# sanitizer: "address" for AddressSanitizer with UndefinedBehaviorSanitizer,
# "thread" for ThreadSanitizer. Such a build is for the test runs only; the
# Python interpreter that loads its modules needs the matching runtime
# preloaded (scripts/sanitize.sh does that).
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
  # -O1 and line tables only: enough for exact, symbolised stacks at a fraction
  # of the optimiser's and the linker's time; no link-time optimisation of the
  # modules for the same reason.
  add_compile_options(${_tesri_sanitize_flags} -O1 -g1)
  add_link_options(${_tesri_sanitize_flags})
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION OFF)
endif()
