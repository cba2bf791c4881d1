// Hand tracking: the result, its per-hand record (HandTrackingResult.OneSide)
// and the wrist and palm normals (HandTrackingResult.OneSide.WristAndPalmNormals).

#include <pybind11/pybind11.h>
#include <pybind11/chrono.h>
#include <pybind11/stl.h>
#include <record_fields/record_fields.h>

#include "bindings.h"
#include <velkin/tools/python/records.h>

namespace py = pybind11;
using record_fields::fields;

namespace velkin::tools::python {

// All classes are created before any fields are added. Each inner class is nested in its outer
// class's Python type through cls(), and the outer classes' fields hold the inner ones.
void bindHandTracking(py::module_& m) {
  auto result = fields(py::class_<HandTrackingResult>(m, "HandTrackingResult",
                                                      "Tracked hands of one frame"));
  // Nested under HandTrackingResult, so Python sees it as HandTrackingResult.OneSide.
  auto oneSide = fields(py::class_<HandOneSide>(result.cls(), "OneSide", "One tracked hand"));
  fields(py::class_<WristAndPalmNormals>(oneSide.cls(), "WristAndPalmNormals",
                                  "Palm and wrist normals in the device frame"))
      .defaultInit()
      .field<&WristAndPalmNormals::palm_normal_device>("palm_normal_device")
      .field<&WristAndPalmNormals::wrist_normal_device>("wrist_normal_device");

  // The wrist_and_palm_normal_device field accepts None, which leaves the optional empty.
  oneSide.defaultInit()
      .field<&HandOneSide::confidence>("confidence")
      .field<&HandOneSide::landmark_positions_device>("landmark_positions_device")
      .field<&HandOneSide::transform_device_wrist>("transform_device_wrist")
      .field<&HandOneSide::wrist_and_palm_normal_device>("wrist_and_palm_normal_device");

  // Registered last, after OneSide is complete. left_hand and right_hand read as None when a hand
  // is missing.
  result.defaultInit()
      .field<&HandTrackingResult::tracking_timestamp>("tracking_timestamp")
      .field<&HandTrackingResult::left_hand>("left_hand")
      .field<&HandTrackingResult::right_hand>("right_hand");
}

}  // namespace velkin::tools::python
