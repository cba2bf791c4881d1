#include "simctl.h"

namespace vandra::simctl {
void initGen2(pybind11::module_& m) { (void)m; }
}  // namespace vandra::simctl
