#pragma once

// How the library's threads meet the life of the application's runtime.
//
// Threads that deliver callbacks (the delivery threads of both device
// generations and of stream data interfaces, the streaming server's request
// workers, replay and device-event threads) are "callback threads". A stop
// called on a callback thread never waits for another callback thread: the
// two could be waiting for each other. A binding may ask whether the calling
// thread is one.
//
// A language runtime that exits while callbacks are still running (blocked,
// or parked because the runtime no longer lets them back in) tells the
// library so with giveUpWaitingForCallbacks(): from then on every stop that
// would wait for a callback thread gives that thread up instead (it ends by
// itself, or with the process), so that no clean-up at exit waits for ever.
//
// In a child made by fork() only the forking thread exists. The library
// forgets the threads of the parent there: a stop in the child never joins,
// and never stops, what the parent started.

#include <cstdint>

namespace zendel::oss {

// From now on no stop waits for a callback thread. Cannot be undone.
void giveUpWaitingForCallbacks() noexcept;

// Whether giveUpWaitingForCallbacks() was called.
bool waitingForCallbacksGivenUp() noexcept;

// True on a callback thread of the library.
bool onCallbackThread() noexcept;

// Whether a stop called on this thread may wait for a callback thread: false
// on a callback thread and once waiting was given up.
bool mayWaitForCallbacks() noexcept;

// How many forks separate this process from the one that loaded the library
// (0 there, one more in each forked child). Work started under another
// number belongs to an ancestor process.
std::uint64_t forkGeneration() noexcept;

}  // namespace zendel::oss
