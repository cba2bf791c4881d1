#pragma once

// Lazily built, process-lifetime PythonTypeCache for one converting site (a
// bind function or a conversion method). Exactly one thread builds a site's
// cache; a thread that arrives meanwhile waits with the interpreter lock
// released, since the builder may need the lock to finish its imports. A
// failed build raises to the caller and leaves the site unbuilt, so the next
// call tries again. The cache is destroyed at process exit (see
// PythonTypeCache's destructor).

#include <pybind11/pybind11.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "streams/type_cache.h"
#include "tesri/common/lock_release.h"

namespace tesri::vantor {

class TypeCacheSite {
 public:
  TypeCacheSite() = default;
  TypeCacheSite(const TypeCacheSite&) = delete;
  TypeCacheSite& operator=(const TypeCacheSite&) = delete;

  // Returns the site's cache, building it on first use. Needs the
  // interpreter lock; the returned reference stays valid until process exit.
  const PythonTypeCache& get() {
    if (const PythonTypeCache* built = built_.load(std::memory_order_acquire)) return *built;
    return build();
  }

 private:
  const PythonTypeCache& build() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (building_) {
        // Another thread builds: wait for it without holding the interpreter lock.
        lock.unlock();
        tesri::common::withoutLock([this] {
          std::unique_lock<std::mutex> waitLock(mutex_);
          done_.wait(waitLock, [this] { return !building_; });
        });
        lock.lock();
      }
      if (cache_) return *cache_;
      building_ = true;
    }
    std::unique_ptr<PythonTypeCache> cache;
    try {
      cache = std::make_unique<PythonTypeCache>();
    } catch (...) {
      publish(nullptr);
      throw;
    }
    const PythonTypeCache& result = *cache;
    publish(std::move(cache));
    return result;
  }

  void publish(std::unique_ptr<PythonTypeCache> cache) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      building_ = false;
      if (cache) {
        cache_ = std::move(cache);
        built_.store(cache_.get(), std::memory_order_release);
      }
    }
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable done_;
  bool building_ = false;
  std::unique_ptr<PythonTypeCache> cache_;
  std::atomic<const PythonTypeCache*> built_{nullptr};
};

}  // namespace tesri::vantor
