#include "registration.h"

void exportDeviceControl(pybind11::module_& m) { (void)m; }
