// Writes one valid message of every simulated stream (a few indices each) to
// the directory given as argument, in the fuzz target's input format.

#include <cstdio>
#include <string>

#include "streams/payload_codec.h"
#include "streams/simulated_messages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  int written = 0;
  for (const auto& info : vandra::streams::simStreams()) {
    // Indices 0 to 2, so each stream gets three files, named with the index.
    for (std::uint64_t index = 0; index < 3; ++index) {
      // The time argument is 1'000'000'000 plus index times 1'000'000, so index 2 gives
      // 1'002'000'000.
      const zendel::SharedMessage message = vandra::streams::makeSimulatedMessage(
          info.stream, 7, index, 1'000'000'000 + static_cast<std::int64_t>(index) * 1'000'000, "SIM2-FUZZ");
      const auto [data, size] = vandra::streams::payloadOf(message);
      const std::string path = directory + "/" + info.name + "-" + std::to_string(index);
      std::FILE* file = std::fopen(path.c_str(), "wb");
      // Stops with 1 at the first path that cannot be opened. Files already written stay.
      if (file == nullptr) return 1;
      // The id is written low byte first, as the fuzz target reads its type code. For example, id
      // 0x0102 is written as 02 01.
      const unsigned char code[2] = {static_cast<unsigned char>(message.id & 0xFF),
                                     static_cast<unsigned char>(message.id >> 8)};
      std::fwrite(code, 1, 2, file);
      std::fwrite(data, 1, size, file);
      std::fclose(file);
      ++written;
    }
  }
  std::printf("%d seed messages\n", written);
  return 0;
}
