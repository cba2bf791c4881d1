/*
 * Defines exportStreamDataInterface as a function that takes the module and adds nothing to it.
 */
#include "registration.h"

void exportStreamDataInterface(pybind11::module_& m) { (void)m; }
