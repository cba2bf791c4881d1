#include <pybind11/pybind11.h>

PYBIND11_MODULE(sdk, m) {
  m.doc() = "Tesri Client SDK For Python";
  m.attr("__name__") = "tesri.sdk";
}
