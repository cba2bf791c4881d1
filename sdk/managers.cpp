/*
 * The four binding functions here accept the module and register nothing on it.
 */
#include "registration.h"

void bindRecordingManager(pybind11::module_& m) { (void)m; }
void bindStreamingManager(pybind11::module_& m) { (void)m; }
void bindWifiManager(pybind11::module_& m) { (void)m; }
void bindStreamingClient(pybind11::module_& m) { (void)m; }
