/*
 * Both binding functions here accept the module and register nothing on it.
 */
#include "registration.h"

void bindDevice(pybind11::module_& m) { (void)m; }
void bindDeviceClient(pybind11::module_& m) { (void)m; }
