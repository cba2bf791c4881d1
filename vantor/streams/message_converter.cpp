#include "registration.h"

void exportMessageConverter(pybind11::module_& m) { (void)m; }
