/*
 * Registers nothing: this export function only discards its module argument.
 */
#include "registration.h"

void exportWebRtcClient(pybind11::module_& m) { (void)m; }
