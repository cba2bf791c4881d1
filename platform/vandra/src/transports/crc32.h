#pragma once

#include <cstddef>
#include <cstdint>

namespace vandra::transports {

// CRC-32 (IEEE 802.3 polynomial, reflected), as used by zip and PNG.
std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t seed = 0);

}  // namespace vandra::transports
