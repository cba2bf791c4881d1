#include "registration.h"

void exportReplay(pybind11::module_& m) { (void)m; }
