#include "registration.h"

void exportMessageTypes(pybind11::module_& m) { (void)m; }
