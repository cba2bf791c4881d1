# Compiler warnings of the project's own targets. The code builds without a
# warning under -Wall -Wextra; TESRI_WERROR makes a new warning fail the
# build. It is off for a plain CMake build and for the sanitizer builds of
# scripts/sanitize.sh, and on in the build scripts/setup.sh makes for the demo
# and the tests (unless TESRI_WERROR=OFF is given to it). Headers of
# dependencies are not affected.
option(TESRI_WERROR "Treat compiler warnings in the project's own code as errors" OFF)

# tesri_warnings(<target>...)
function(tesri_warnings)
  foreach(_target IN LISTS ARGN)
    target_compile_options(${_target} PRIVATE -Wall -Wextra $<$<BOOL:${TESRI_WERROR}>:-Werror>)
    # A unity build (the sanitizer builds) includes each source into a batch
    # file, where GCC takes a source's anonymous-namespace types for those of
    # a header: -Wsubobject-linkage would warn about every class that holds
    # one.
    if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${_target} PRIVATE -Wno-subobject-linkage)
    endif()
  endforeach()
endfunction()
