#include "simctl.h"

namespace vandra::simctl {
void initTransports(pybind11::module_& m) { (void)m; }
}  // namespace vandra::simctl
