#pragma once

// Rigid transform in 3-D: a unit quaternion (rotation) followed by a
// translation. Used by the records wherever a pose or an extrinsic is stored.
// `SE3f` holds 32-bit floats, `SE3d` 64-bit floats.

#include <array>
#include <cmath>
#include <optional>

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace velkin::tools {

template <typename Scalar>
class SE3 {
 public:
  using Quaternion = Eigen::Quaternion<Scalar>;
  using Vector3 = Eigen::Matrix<Scalar, 3, 1>;
  using Matrix3 = Eigen::Matrix<Scalar, 3, 3>;
  using Matrix4 = Eigen::Matrix<Scalar, 4, 4>;

  // Identity transform.
  SE3() : rotation_(Quaternion::Identity()), translation_(Vector3::Zero()) {}

  // The quaternion is normalised; a quaternion of zero length gives the
  // identity rotation.
  SE3(const Quaternion& rotation, const Vector3& translation)
      : rotation_(normalisedOrIdentity(rotation)), translation_(translation) {}

  SE3(const Matrix3& rotation, const Vector3& translation)
      : rotation_(normalisedOrIdentity(Quaternion(rotation))), translation_(translation) {}

  const Quaternion& unit_quaternion() const { return rotation_; }
  const Vector3& translation() const { return translation_; }
  Vector3& translation() { return translation_; }

  Matrix3 rotationMatrix() const { return rotation_.toRotationMatrix(); }

  Matrix4 matrix() const {
    Matrix4 result = Matrix4::Identity();
    result.template topLeftCorner<3, 3>() = rotationMatrix();
    result.template topRightCorner<3, 1>() = translation_;
    return result;
  }

  SE3 inverse() const {
    const Quaternion inverted = rotation_.conjugate();
    return SE3(inverted, -(inverted * translation_));
  }

  SE3 operator*(const SE3& other) const {
    return SE3(rotation_ * other.rotation_, rotation_ * other.translation_ + translation_);
  }

  Vector3 operator*(const Vector3& point) const { return rotation_ * point + translation_; }

  template <typename Other>
  SE3<Other> cast() const {
    return SE3<Other>(rotation_.template cast<Other>(), translation_.template cast<Other>());
  }

  bool operator==(const SE3& other) const {
    return rotation_.coeffs() == other.rotation_.coeffs() && translation_ == other.translation_;
  }
  bool operator!=(const SE3& other) const { return !(*this == other); }

 private:
  static Quaternion normalisedOrIdentity(const Quaternion& q) {
    const Scalar norm = q.norm();
    if (!(norm > Scalar(0))) {
      return Quaternion::Identity();
    }
    return Quaternion(q.coeffs() / norm);
  }

  Quaternion rotation_;
  Vector3 translation_;
};

using SE3f = SE3<float>;
using SE3d = SE3<double>;

// The transform of a quaternion (real part w, imaginary parts xyz) and a
// translation, given in 64-bit floats: the quaternion is normalised in 64
// bits, then stored in Scalar. Empty when the quaternion has no finite,
// non-zero length. The Python factory `from_quat_and_translation` of the
// package and the converters that fill its records directly both use it.
template <typename Scalar>
std::optional<SE3<Scalar>> se3FromQuatAndTranslation(double w, const std::array<double, 3>& xyz,
                                                     const std::array<double, 3>& translation) {
  const double norm = std::sqrt(w * w + xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2]);
  if (!(norm > 0.0) || !std::isfinite(norm)) {
    return std::nullopt;
  }
  using Quaternion = typename SE3<Scalar>::Quaternion;
  using Vector3 = typename SE3<Scalar>::Vector3;
  const Quaternion q(Scalar(w / norm), Scalar(xyz[0] / norm), Scalar(xyz[1] / norm), Scalar(xyz[2] / norm));
  return SE3<Scalar>(q, Vector3(Scalar(translation[0]), Scalar(translation[1]), Scalar(translation[2])));
}

}  // namespace velkin::tools
