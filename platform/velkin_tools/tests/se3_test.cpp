// The rigid-transform value type.

#include <gtest/gtest.h>

#include <velkin/tools/se3.h>

namespace {

using velkin::tools::SE3d;
using velkin::tools::SE3f;

TEST(SE3, DefaultIsIdentity) {
  const SE3d identity;
  EXPECT_EQ(identity.matrix(), Eigen::Matrix4d::Identity());
}

TEST(SE3, QuaternionIsNormalisedAndZeroGivesIdentity) {
  // A quaternion with w = 2 is normalised to a unit quaternion with w = 1.
  const SE3f scaled(Eigen::Quaternionf(2.0F, 0.0F, 0.0F, 0.0F), Eigen::Vector3f(1, 2, 3));
  EXPECT_FLOAT_EQ(scaled.unit_quaternion().w(), 1.0F);
  // An all-zero quaternion cannot be normalised and is expected to give the identity transform.
  const SE3f zero(Eigen::Quaternionf(0.0F, 0.0F, 0.0F, 0.0F), Eigen::Vector3f::Zero());
  EXPECT_EQ(zero, SE3f());
}

TEST(SE3, ComposesAndInverts) {
  // The rotation is applied first and then the translation: (1,0,0) turns to (0,1,0), and adding
  // (1,0,0) gives (1,1,0).
  const SE3d quarterTurn(Eigen::Quaterniond(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ())),
                         Eigen::Vector3d(1, 0, 0));
  const Eigen::Vector3d moved = quarterTurn * Eigen::Vector3d(1, 0, 0);
  EXPECT_TRUE(moved.isApprox(Eigen::Vector3d(1, 1, 0)));
  const SE3d back = quarterTurn.inverse() * quarterTurn;
  EXPECT_TRUE(back.matrix().isApprox(Eigen::Matrix4d::Identity()));
  // Casting to float keeps the translation.
  EXPECT_TRUE(quarterTurn.cast<float>().translation().isApprox(Eigen::Vector3f(1, 0, 0)));
}

}  // namespace
