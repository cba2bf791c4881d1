#pragma once

// Writing recordings and thumbnails a device hands over into a local folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zendel/sdk/config_records.h"
#include "zendel/sdk/result.h"

namespace vandra::gen2 {

// A file name made from a recording name: only letters, digits, '.', '-' and
// '_' survive (others become '_'), leading dots are dropped, and the result is
// never empty, so it cannot leave the folder it is written to.
std::string sanitizeFileName(const std::string& name);

// The folder downloads go to: the given path, or the working directory when it
// is empty. The folder is created when missing.
zendel::sdk::Result<std::filesystem::path> downloadFolder(const std::string& outputPath);

// Writes `bytes` as `folder/fileName`, deciding by `action` when that file
// exists: KEEP_BOTH (and UNDEFINED) picks a free name "stem_N.ext", REPLACE
// overwrites, STOP fails. Returns the path written.
zendel::sdk::Result<std::filesystem::path> writeDownload(const std::filesystem::path& folder,
                                                          const std::string& fileName,
                                                          const std::vector<std::uint8_t>& bytes,
                                                          zendel::sdk::FileConflictAction action);

}  // namespace vandra::gen2
