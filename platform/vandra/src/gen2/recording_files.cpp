/*
 * Places downloaded files. sanitizeFileName makes a recording name fit for a file name,
 * downloadFolder checks and creates the target folder, and writeDownload writes the bytes,
 * resolving a name clash by the given action. Filesystem errors are read through error_code
 * arguments and returned as device errors.
 */
#include "gen2/recording_files.h"

#include <fstream>
#include <system_error>

#include "gen2/errors.h"

namespace vandra::gen2 {

namespace fs = std::filesystem;
using zendel::sdk::Error;
using zendel::sdk::FileConflictAction;
using zendel::sdk::Result;

namespace {

fs::path freeName(const fs::path& folder, const std::string& fileName) {
  const fs::path base(fileName);
  const std::string stem = base.stem().string();
  const std::string extension = base.extension().string();
  // Tries stem_1.ext, stem_2.ext and so on and returns the first that does not exist: "a.bin" with
  // a_1.bin present gives a_2.bin. A check that errors counts as free.
  for (int n = 1;; ++n) {
    fs::path candidate = folder / (stem + "_" + std::to_string(n) + extension);
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

}  // namespace

std::string sanitizeFileName(const std::string& name) {
  std::string result;
  result.reserve(name.size());
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == '_';
    result.push_back(allowed ? c : '_');
  }
  // Leading dots are dropped after the replacement: "../x" becomes ".._x" and then "_x". A name of
  // only dots, or an empty one, becomes "recording".
  const auto firstKept = result.find_first_not_of('.');
  result = firstKept == std::string::npos ? std::string() : result.substr(firstKept);
  return result.empty() ? std::string("recording") : result;
}

Result<fs::path> downloadFolder(const std::string& outputPath) {
  // A path holding a NUL is refused before any filesystem call.
  if (outputPath.find('\0') != std::string::npos) {
    return deviceError(tesri::sdk::ErrorCode::InvalidFilename, "output path holds a NUL character");
  }
  std::error_code ec;
  fs::path folder = outputPath.empty() ? fs::current_path(ec) : fs::path(outputPath);
  if (ec) return deviceError(tesri::sdk::ErrorCode::InternalError, "cannot read the working directory: " + ec.message());
  // An existing non-directory fails; a missing path falls through to be created.
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    return deviceError(tesri::sdk::ErrorCode::InvalidFilename, "output path is not a directory: " + folder.string());
  }
  // create_directories on an existing directory sets no error, so only a real failure reaches the
  // check below.
  fs::create_directories(folder, ec);
  if (ec) return deviceError(tesri::sdk::ErrorCode::InvalidFilename, "cannot create " + folder.string() + ": " + ec.message());
  return folder;
}

Result<fs::path> writeDownload(const fs::path& folder, const std::string& fileName,
                               const std::vector<std::uint8_t>& bytes, FileConflictAction action) {
  fs::path target = folder / fileName;
  std::error_code ec;
  // A failed existence check counts as no clash, and the write goes ahead on the plain name.
  if (fs::exists(target, ec)) {
    switch (action) {
      case FileConflictAction::STOP:
        return deviceError(tesri::sdk::ErrorCode::NewFilenameExists, "file already exists: " + target.string());
      case FileConflictAction::REPLACE:
        break;
      case FileConflictAction::KEEP_BOTH:
      case FileConflictAction::UNDEFINED:
      default:
        // Any action not listed, UNDEFINED included, keeps both files.
        target = freeName(folder, fileName);
        break;
    }
  }
  // trunc makes REPLACE overwrite the whole old file, not just its start.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checking after close catches a failed open, write or flush in one test.
  if (!out) return deviceError(tesri::sdk::ErrorCode::InternalError, "cannot write " + target.string());
  return target;
}

}  // namespace vandra::gen2
