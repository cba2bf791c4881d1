# Compiler warnings of the project's own targets. The code builds without a
# warning under -Wall -Wextra; TESRI_WERROR (on in the test command) makes a
# new warning fail the build. Headers of dependencies are not affected.
option(TESRI_WERROR "Treat compiler warnings in the project's own code as errors" OFF)

# tesri_warnings(<target>...)
function(tesri_warnings)
  foreach(_target IN LISTS ARGN)
    target_compile_options(${_target} PRIVATE -Wall -Wextra $<$<BOOL:${TESRI_WERROR}>:-Werror>)
  endforeach()
endfunction()
