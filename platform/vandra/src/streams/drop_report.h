#pragma once

// The drop report of a stream whose callbacks are slower than the stream:
// one line on standard error with the count of dropped records, the stream
// and its queue size. Both generations' delivery queues write it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "streams/stream_log.h"

namespace vandra::streams {

// A stream's name in drop reports, and what its records are called there
// (a plural: "samples", "frames"; the singular is the plural without its
// final s unless given).
struct StreamName {
  StreamName(const char* nameIn, const char* unitIn = "records", const char* singularIn = nullptr)
      : name(nameIn), unit(unitIn), singular(singularIn) {}
  const char* name;  // string literals
  const char* unit;
  const char* singular;
};

// Drops of one stream to report, taken under the queue lock and written
// after it.
struct DropReport {
  std::uint64_t count = 0;
  std::size_t capacity = 0;

  void write(const StreamName& stream) const {
    if (count == 0) return;
    std::string unit(stream.unit);
    if (count == 1) {
      if (stream.singular != nullptr) {
        unit = stream.singular;
      } else if (!unit.empty()) {
        unit.pop_back();
      }
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s: %llu %s dropped in the last second; the callbacks are slower than the stream (queue of %zu)",
                  stream.name, static_cast<unsigned long long>(count), unit.c_str(), capacity);
    logWarning(line);
  }
};

}  // namespace vandra::streams
