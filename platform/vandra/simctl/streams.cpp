#include "simctl.h"

namespace vandra::simctl {
void initStreams(pybind11::module_& m) { (void)m; }
}  // namespace vandra::simctl
