#pragma once

// Error results of the simulated second-generation devices, with the codes of
// the first generation's ErrorCode.

#include <string>
#include <utility>

#include "tesri/sdk/types/error_code.h"
#include "zendel/sdk/result.h"

namespace vandra::gen2 {

inline zendel::sdk::Error deviceError(tesri::sdk::ErrorCode code, std::string message) {
  return zendel::sdk::Error{static_cast<std::int32_t>(code), std::move(message)};
}

}  // namespace vandra::gen2
