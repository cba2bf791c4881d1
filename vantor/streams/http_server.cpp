/*
 * Provides an exportHttpServer that registers nothing on the module it receives.
 */
#include "registration.h"

void exportHttpServer(pybind11::module_& m) { (void)m; }
