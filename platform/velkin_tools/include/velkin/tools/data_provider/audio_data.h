#pragma once

// A block of audio samples and the record of their capture times.

#include <cstdint>
#include <vector>

namespace velkin::tools::data_provider {

struct AudioData {
  // Interleaved samples of all channels.
  std::vector<std::int32_t> data;
  // Largest absolute sample value of the block.
  std::int64_t max_amplitude = 0;
};

struct AudioDataRecord {
  // One capture time per frame of samples.
  std::vector<std::int64_t> capture_timestamps_ns;
  // Non-zero while the microphones are muted.
  std::uint8_t audio_muted = 0;
};

}  // namespace velkin::tools::data_provider
