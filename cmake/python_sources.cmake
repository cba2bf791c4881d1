# Copies the pure-Python parts of the packages into the build's Python tree on
# every build, so a build directory can be used directly with PYTHONPATH.
set(_py_sources
  ${CMAKE_SOURCE_DIR}/python/tesri
  ${CMAKE_SOURCE_DIR}/platform/velkin_tools/python/velkin_tools)
add_custom_target(python_sources ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/python/tesri ${TESRI_PYTHON_DIR}/tesri
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/platform/velkin_tools/python/velkin_tools ${TESRI_PYTHON_DIR}/velkin_tools
  COMMENT "Copying Python sources into ${TESRI_PYTHON_DIR}"
  VERBATIM)

# tesri_python_module(<target> <output name> <dir under the Python tree> <rpath> sources...)
# Builds a pybind11 extension module into the Python tree and installs it at
# the same place in the wheel.
function(tesri_python_module target output subdir rpath)
  pybind11_add_module(${target} MODULE ${ARGN})
  tesri_warnings(${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output}
    LIBRARY_OUTPUT_DIRECTORY ${TESRI_PYTHON_DIR}/${subdir}
    BUILD_RPATH "${rpath}"
    INSTALL_RPATH "${rpath}")
  if(subdir STREQUAL "")
    install(TARGETS ${target} LIBRARY DESTINATION .)
  else()
    install(TARGETS ${target} LIBRARY DESTINATION ${subdir})
  endif()
endfunction()
