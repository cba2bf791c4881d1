#include "simctl.h"

namespace vandra::simctl {
void initGen1(pybind11::module_& m) { (void)m; }
}  // namespace vandra::simctl
