#pragma once

// Waiting in the device library's C++ tests for what another thread makes
// true: bounded polling instead of fixed sleeps.

#include <chrono>
#include <thread>

namespace vandra::test_support {

// Polls `predicate` every millisecond until it holds or `timeout` passes; the
// result of a last call after the deadline decides.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return predicate();
}

}  // namespace vandra::test_support
