#pragma once

// Library objects that Python still holds when the interpreter exits (servers,
// replays) are stopped from an atexit hook, while their threads can still take
// the interpreter lock. A LiveObjects set remembers them weakly.

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace tesri::vantor {

template <typename T>
class LiveObjects {
 public:
  void track(const std::shared_ptr<T>& object) {
    const std::lock_guard<std::mutex> lock(mutex_);
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [](const std::weak_ptr<T>& weak) { return weak.expired(); }),
                   objects_.end());
    objects_.push_back(object);
  }

  // The objects still alive, held strongly for the caller.
  std::vector<std::shared_ptr<T>> alive() const {
    std::vector<std::shared_ptr<T>> result;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& weak : objects_) {
      if (auto object = weak.lock()) result.push_back(std::move(object));
    }
    return result;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<T>> objects_;
};

}  // namespace tesri::vantor
