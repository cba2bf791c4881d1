// Fuzz target of the device payload decoder. Input: a 16-bit message-type
// code (little-endian) followed by the payload. Every decoder is run on the
// payload, whatever the code says, so each table's verifier and reader sees
// every input; the code picks the type-specific verification.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "streams/payload_codec.h"

using namespace vandra::streams;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto type = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  // Decode from a copy with its own allocation, as a received message would be.
  const std::vector<std::uint8_t> payload(data + 2, data + size);
  const std::uint8_t* p = payload.empty() ? nullptr : payload.data();
  const std::size_t n = payload.size();

  (void)verifyPayload(type, p, n);
  (void)decodeImage(p, n);
  (void)decodeAudio(p, n);
  (void)decodeMotionBatch(p, n);
  (void)decodeBarometer(p, n);
  (void)decodeLocation(p, n);
  (void)decodePpg(p, n);
  (void)decodeBluetoothBeacons(p, n);
  (void)decodeWifiBeacons(p, n);
  (void)decodeEyeGaze(p, n);
  (void)decodeHandTracking(p, n);
  (void)decodeVioResult(p, n);
  (void)decodeVioPoses(p, n);
  (void)decodeTendrelBatch(p, n);
  (void)decodeCalibration(p, n);
  (void)decodeTimeDomainMapping(p, n);
  return 0;
}
