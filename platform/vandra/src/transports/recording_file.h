#pragma once

// Recording files of device messages. Layout, little-endian:
//   header: magic "TSRBREL1" (8 bytes), format version (u32), reserved (u32),
//           creation time in ns since the Unix epoch (i64);
//   then records: body length (u32), CRC-32 of the body (u32), body = one
//           message frame (see wire_format.h).
// Records are appended whole, so a file cut at any byte still reads up to its
// last whole record; a record whose checksum or frame does not match ends the
// readable part.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zendel/message.h"

namespace vandra::transports {

inline constexpr char kRecordingMagic[8] = {'T', 'S', 'R', 'B', 'R', 'E', 'L', '1'};
inline constexpr std::uint32_t kRecordingVersion = 1;
inline constexpr std::size_t kRecordingHeaderSize = 8 + 4 + 4 + 8;
inline constexpr std::size_t kRecordHeaderSize = 4 + 4;
// Largest record body accepted when reading; guards against reading a garbage
// length as an allocation size.
inline constexpr std::uint32_t kMaxRecordBody = 256U * 1024U * 1024U;

// Appends messages to a new recording file. Thread-safe; every record is on
// disk when write() returns.
class RecordingWriter {
 public:
  // Creates (or truncates) the file and writes the header. On failure returns
  // nullptr and sets error.
  static std::unique_ptr<RecordingWriter> open(const std::string& path, std::string& error);

  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // Appends one record; false once a write has failed (disk full, closed).
  bool write(const zendel::SharedMessage& message);
  void flush();
  void close();

  const std::string& path() const { return path_; }
  std::uint64_t recordsWritten() const;

 private:
  RecordingWriter(std::string path, std::FILE* file);

  mutable std::mutex mutex_;
  std::string path_;
  std::FILE* file_;
  std::uint64_t records_ = 0;
  bool failed_ = false;
  std::string scratch_;
};

// Reads a recording file record by record.
class RecordingReader {
 public:
  // Opens the file and checks the header; nullptr with error set when the
  // file is missing or is no recording.
  static std::unique_ptr<RecordingReader> open(const std::string& path, std::string& error);

  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  // The next whole record, or empty at the end of the readable part.
  std::optional<zendel::SharedMessage> next();
  // True when reading stopped at a cut or damaged record rather than the file's end.
  bool damaged() const { return damaged_; }
  std::int64_t createdNs() const { return createdNs_; }

 private:
  RecordingReader(std::FILE* file, std::int64_t createdNs);

  std::FILE* file_;
  std::int64_t createdNs_;
  bool ended_ = false;
  bool damaged_ = false;
  std::string body_;
};

}  // namespace vandra::transports
