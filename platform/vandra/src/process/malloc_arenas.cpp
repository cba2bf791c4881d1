// Bounds the number of glibc malloc arenas of the process when the library is
// loaded.
//
// The library runs many threads (device streams, stream processors, server
// workers, dispatchers), and glibc gives threads that allocate at the same
// time arenas of their own, up to eight per core. Each arena keeps the memory
// freed into it for later use, so with everything streaming at full rate the
// resident size grows with the number of arenas in use rather than with what
// is live: about 650 MB instead of 130 MB in bench/memory/rss_full_rate.py on
// eight cores. A few arenas keep that bounded at a small cost in contention.
//
// A limit chosen by the user (MALLOC_ARENA_MAX, or glibc.malloc.arena_max in
// GLIBC_TUNABLES) is left alone, and so is any other C library.

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vandra::process {
namespace {

#if defined(__GLIBC__)
constexpr int kArenaMax = 4;

bool userChoseArenas() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return true;
  const char* const tunables = std::getenv("GLIBC_TUNABLES");
  return tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr;
}

const bool arenasBounded = [] {
  return userChoseArenas() || mallopt(M_ARENA_MAX, kArenaMax) == 1;
}();
#endif

}  // namespace
}  // namespace vandra::process
