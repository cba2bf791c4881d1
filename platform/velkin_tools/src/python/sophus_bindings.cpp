// SE3f and SE3: rigid transforms built from a quaternion and a translation.

#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

#include <pybind11/pybind11.h>
#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include <velkin/tools/se3.h>

#include "bindings.h"
#include "class_method.h"

namespace py = pybind11;

namespace velkin::tools::python {
namespace {

// An empty optional from se3FromQuatAndTranslation becomes a Python ValueError, so a bad
// quaternion never reaches Python as a transform.
template <typename Scalar>
SE3<Scalar> fromQuatAndTranslation(double w, const std::array<double, 3>& xyz,
                                   const std::array<double, 3>& translation) {
  std::optional<SE3<Scalar>> transform = se3FromQuatAndTranslation<Scalar>(w, xyz, translation);
  if (!transform) {
    throw py::value_error("the quaternion must have a finite, non-zero length");
  }
  return *transform;
}

// (w, [x, y, z], [tx, ty, tz]): the arguments `from_quat_and_translation` takes.
template <typename Scalar>
std::tuple<double, std::array<double, 3>, std::array<double, 3>> toQuatAndTranslation(
    const SE3<Scalar>& transform) {
  // Values are widened to double so that SE3f and SE3 return identical Python types, and the tuple
  // fed back to from_quat_and_translation rebuilds the transform.
  const auto& q = transform.unit_quaternion();
  const auto& t = transform.translation();
  return {double(q.w()),
          {double(q.x()), double(q.y()), double(q.z())},
          {double(t.x()), double(t.y()), double(t.z())}};
}

template <typename Scalar>
std::string represent(const char* name, const SE3<Scalar>& transform) {
  // The stream uses the default six significant digits, so a translation of 0.123456789 prints as
  // 0.123457 and the repr does not round-trip exactly.
  const auto [w, xyz, t] = toQuatAndTranslation(transform);
  std::ostringstream text;
  text << name << "(quaternion_wxyz=[" << w << ", " << xyz[0] << ", " << xyz[1] << ", " << xyz[2]
       << "], translation=[" << t[0] << ", " << t[1] << ", " << t[2] << "])";
  return text.str();
}

template <typename Scalar>
void bindTransform(py::module_& m, const char* name) {
  using Transform = SE3<Scalar>;
  auto cls = py::class_<Transform>(m, name,
                                   "Rigid transform: a rotation (unit quaternion) and a translation");
  // The class argument is ignored, so calling this on a subclass still returns a plain SE3 of this
  // Scalar.
  defClassMethod(
      cls, "from_quat_and_translation",
      [](const py::handle& /*cls*/, double w, const std::array<double, 3>& xyz,
         const std::array<double, 3>& translation) {
        return fromQuatAndTranslation<Scalar>(w, xyz, translation);
      },
      py::arg("w"), py::arg("xyz"), py::arg("translation"),
      "Transform from the quaternion's real part w, its imaginary parts [x, y, z] and the "
      "translation [x, y, z]; the quaternion is normalised");
  // to_matrix widens to double, so SE3f also returns a float64 4x4 array. The repr lambda keeps
  // the name pointer, and both callers pass string literals that live as long as the program.
  cls.def(py::init<>(), "The identity transform")
      .def("to_quat_and_translation", &toQuatAndTranslation<Scalar>,
           "(w, [x, y, z], [tx, ty, tz]) of this transform")
      .def("to_matrix", [](const Transform& t) { return Eigen::Matrix4d(t.matrix().template cast<double>()); },
           "The 4x4 homogeneous matrix")
      .def("__repr__", [name](const Transform& t) { return represent(name, t); });
}

}  // namespace

void bindSophus(py::module_& m) {
  // float and double give distinct C++ types, so each name is registered once.
  bindTransform<float>(m, "SE3f");
  bindTransform<double>(m, "SE3");
}

}  // namespace velkin::tools::python
