#include "tesri/common/interpreter_gate.h"

#include <Python.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tesri::common {
namespace {

enum Phase : int { kOpen = 0, kDraining = 1, kClosed = 2 };

struct Gate {
  std::mutex mutex;
  std::condition_variable noTicketOut;
  std::atomic<int> phase{kOpen};
  std::atomic<bool> threadsLeftBehind{false};
  int ticketsOut = 0;
};

Gate& gate() {
  // Never destroyed: library threads may look at it during static destruction.
  static auto* const instance = new Gate();
  return *instance;
}

// Around fork(): the gate's lock is held across it, so that the child gets
// it unlocked and consistent. Only the forking thread goes on in the child:
// the tickets of the other threads are gone with them.
void lockGateForFork() { gate().mutex.lock(); }
void unlockGateAfterFork() { gate().mutex.unlock(); }
void resetGateInChild() {
  Gate& g = gate();
  g.ticketsOut = 0;
  g.mutex.unlock();
}

// Registered once, when the library is loaded.
const int forkHandlersRegistered = pthread_atfork(&lockGateForFork, &unlockGateAfterFork, &resetGateInChild);

}  // namespace

GateTicket::GateTicket(GateUse use) {
  if (Py_IsInitialized() == 0) return;
  Gate& g = gate();
  const int refusedFrom = use == GateUse::Delivery ? kDraining : kClosed;
  const std::lock_guard<std::mutex> lock(g.mutex);
  if (g.phase.load(std::memory_order_acquire) >= refusedFrom) return;
  ++g.ticketsOut;
  admitted_ = true;
}

GateTicket::~GateTicket() {
  if (!admitted_) return;
  Gate& g = gate();
  bool last = false;
  {
    const std::lock_guard<std::mutex> lock(g.mutex);
    last = --g.ticketsOut == 0;
  }
  if (last) g.noTicketOut.notify_all();
}

bool deliveriesOpen() noexcept { return gate().phase.load(std::memory_order_acquire) == kOpen; }

bool exitLeftThreadsBehind() noexcept { return gate().threadsLeftBehind.load(std::memory_order_acquire); }

namespace gate_control {

void stopDeliveries() noexcept {
  (void)forkHandlersRegistered;
  Gate& g = gate();
  const std::lock_guard<std::mutex> lock(g.mutex);
  if (g.phase.load(std::memory_order_relaxed) == kOpen) g.phase.store(kDraining, std::memory_order_release);
}

bool waitUntilNoTicketIsOut(std::chrono::steady_clock::time_point deadline) {
  Gate& g = gate();
  std::unique_lock<std::mutex> lock(g.mutex);
  return g.noTicketOut.wait_until(lock, deadline, [&g] { return g.ticketsOut == 0; });
}

void close(bool threadsLeftBehind) noexcept {
  Gate& g = gate();
  const std::lock_guard<std::mutex> lock(g.mutex);
  g.threadsLeftBehind.store(threadsLeftBehind, std::memory_order_release);
  g.phase.store(kClosed, std::memory_order_release);
}

}  // namespace gate_control
}  // namespace tesri::common
