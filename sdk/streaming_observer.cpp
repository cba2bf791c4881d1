#include "registration.h"

void bindOssStreamingClientObserverAdaptor(pybind11::module_& m) { (void)m; }
