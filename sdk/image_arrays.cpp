/*
 * Exposes a typed pixel view as a numpy array that shares the frame's pixel memory instead of
 * copying it. imageToPython visits the ImageVariant with ArrayMaker, which derives the shape and
 * byte strides from the view's size, pitch and channel count. Each array gets a capsule as its
 * numpy base, and the capsule owns a heap copy of the frame's shared_ptr. The pixels therefore
 * stay allocated for as long as any array over them exists.
 */
#include "image_arrays.h"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

#include "record_fields/record_fields.h"

namespace py = pybind11;

namespace tesri::sdk_module {

using velkin::tools::data_provider::ImageVariant;
using velkin::tools::data_provider::PixelFrame;
using velkin::tools::data_provider::PixelView;
using Owner = std::shared_ptr<PixelFrame>;

namespace {

// numpy's type for the element. Half floats use the type registered with
// pybind11 for Eigen::half when a module registered one, else numpy's own
// float16 (the same IEEE 754 half-precision format).
template <typename T>
py::dtype dtypeFor() {
  // Chosen at compile time, so element types other than Eigen::half never touch the registry
  // lookup.
  if constexpr (std::is_same_v<T, Eigen::half>) {
    if (auto registered = record_fields::registeredDtype<Eigen::half>()) {
      return *std::move(registered);
    }
    return py::dtype("float16");
  } else {
    return py::dtype::of<T>();
  }
}

class ArrayMaker {
 public:
  explicit ArrayMaker(Owner owner) : owner_(std::move(owner)) {}

  template <typename T, int Channels, int Bits>
  py::object operator()(const PixelView<T, Channels, Bits>& view) const {
    const auto element = static_cast<py::ssize_t>(sizeof(T));
    const auto height = static_cast<py::ssize_t>(view.height());
    const auto width = static_cast<py::ssize_t>(view.width());
    const auto pitch = static_cast<py::ssize_t>(view.pitch());
    std::vector<py::ssize_t> shape{height, width};
    std::vector<py::ssize_t> strides{pitch, element};
    if constexpr (Channels != 1) {
      shape.push_back(Channels);
      // With more than one channel the channel axis is innermost. For example, 3 channels of
      // 2-byte elements give strides {pitch, 6, 2}.
      strides = {pitch, Channels * element, element};
    }
    // Each array gets its own capsule, which means its own reference to the frame.
    const py::capsule base = makeImageOwnerCapsule(owner_);
    // view.data() is passed as the array's own memory, and the capsule becomes the array's base.
    return py::array(dtypeFor<T>(), std::move(shape), std::move(strides), view.data(), base);
  }

 private:
  Owner owner_;
};

}  // namespace

py::capsule makeImageOwnerCapsule(const Owner& owner) {
  auto copy = std::make_unique<Owner>(owner);
  // The capsule's destructor takes back ownership of the heap shared_ptr and deletes it, which
  // drops exactly one reference to the frame.
  py::capsule capsule(copy.get(), [](void* pointer) {
    if (pointer != nullptr) {
      std::unique_ptr<Owner> released(static_cast<Owner*>(pointer));
    }
  });
  // Ownership is released only after the capsule exists, so if building the capsule throws,
  // unique_ptr still frees the copy.
  copy.release();  // now the capsule's
  return capsule;
}

py::object imageToPython(const ImageVariant& image, Owner owner) {
  // Each view alternative selects the matching operator() instantiation, so the element type and
  // channel count are fixed per alternative at compile time.
  return std::visit(ArrayMaker(std::move(owner)), image);
}

}  // namespace tesri::sdk_module
