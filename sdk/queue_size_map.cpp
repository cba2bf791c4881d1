#include <pybind11/stl_bind.h>

#include "types_registration.h"

namespace py = pybind11;

void bindMessageQueueSizeMap(py::module_& m) { py::bind_map<tesri::sdk::MessageQueueSizeMap>(m, "MessageQueueSizeMap"); }
