/*
 * Writes and reads recording files. RecordingWriter::open creates the file and writes its 24-byte
 * header. Each write() then frames one message, puts its length and CRC-32 in front, and flushes
 * the whole record. RecordingReader::open checks the magic and the version. next() then yields
 * records until it meets one that is cut, has an impossible length, fails its checksum or does not
 * decode; ended_ and damaged_ record that for later calls. The writer's methods share one mutex,
 * so writes from several threads interleave only as whole records.
 */
#include "transports/recording_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "transports/crc32.h"
#include "transports/wire_format.h"

namespace vandra::transports {

std::unique_ptr<RecordingWriter> RecordingWriter::open(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create recording file " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::string header(kRecordingMagic, sizeof(kRecordingMagic));
  putU32(header, kRecordingVersion);
  // Reserved field, written as zero; the reader never checks it.
  putU32(header, 0);
  putI64(header, std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count());
  // On failure the truncated file stays on disk, but no writer is returned for it.
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size() || std::fflush(file) != 0) {
    error = "cannot write recording file " + path + ": " + std::strerror(errno);
    std::fclose(file);
    return nullptr;
  }
  return std::unique_ptr<RecordingWriter>(new RecordingWriter(path, file));
}

RecordingWriter::RecordingWriter(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}

RecordingWriter::~RecordingWriter() { close(); }

bool RecordingWriter::write(const zendel::SharedMessage& message) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // After a failed write the file may end in a partial record, so nothing more is appended behind
  // it.
  if (file_ == nullptr || failed_) {
    return false;
  }
  scratch_.clear();
  // Leaves room for the record header so the frame is built in place after it; the header is
  // patched in at the front once the body size and checksum are known.
  scratch_.resize(kRecordHeaderSize);
  appendFrame(scratch_, message);
  const std::size_t bodySize = scratch_.size() - kRecordHeaderSize;
  // The CRC covers only the body, not the length in front of it.
  const std::uint32_t checksum = crc32(scratch_.data() + kRecordHeaderSize, bodySize);
  std::string head;
  putU32(head, static_cast<std::uint32_t>(bodySize));
  putU32(head, checksum);
  std::memcpy(scratch_.data(), head.data(), kRecordHeaderSize);
  // Flushed record by record, so a reader sees every whole record at once.
  if (std::fwrite(scratch_.data(), 1, scratch_.size(), file_) != scratch_.size() || std::fflush(file_) != 0) {
    failed_ = true;
    return false;
  }
  // Counts only records that were both written and flushed.
  ++records_;
  return true;
}

void RecordingWriter::flush() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (file_ != nullptr) {
    std::fflush(file_);
  }
}

void RecordingWriter::close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (file_ != nullptr) {
    std::fclose(file_);
    // With file_ null, later write() calls return false and closing again does nothing, so the
    // destructor's close() is harmless after an explicit close().
    file_ = nullptr;
  }
}

std::uint64_t RecordingWriter::recordsWritten() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

std::unique_ptr<RecordingReader> RecordingReader::open(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open recording file " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  char header[kRecordingHeaderSize];
  if (std::fread(header, 1, sizeof(header), file) != sizeof(header) ||
      std::memcmp(header, kRecordingMagic, sizeof(kRecordingMagic)) != 0) {
    error = "not a recording file: " + path;
    std::fclose(file);
    return nullptr;
  }
  // The version sits at byte 8, right after the magic; the creation time is at byte 16, after the
  // reserved u32.
  if (getU32(header + 8) != kRecordingVersion) {
    error = "unsupported recording file version in " + path;
    std::fclose(file);
    return nullptr;
  }
  return std::unique_ptr<RecordingReader>(new RecordingReader(file, getI64(header + 16)));
}

RecordingReader::RecordingReader(std::FILE* file, std::int64_t createdNs) : file_(file), createdNs_(createdNs) {}

RecordingReader::~RecordingReader() { std::fclose(file_); }

std::optional<zendel::SharedMessage> RecordingReader::next() {
  if (ended_) {
    return std::nullopt;
  }
  char head[kRecordHeaderSize];
  const std::size_t got = std::fread(head, 1, sizeof(head), file_);
  if (got != sizeof(head)) {
    ended_ = true;
    // Zero bytes read is a clean end of file; 1 to 7 bytes means the file was cut inside a record
    // header, so it counts as damaged.
    damaged_ = got != 0;
    return std::nullopt;
  }
  const std::uint32_t length = getU32(head);
  const std::uint32_t checksum = getU32(head + 4);
  // A body shorter than a frame header cannot hold a frame, and the upper bound stops a garbage
  // length from becoming a huge allocation.
  if (length < kFrameHeaderSize || length > kMaxRecordBody) {
    ended_ = damaged_ = true;
    return std::nullopt;
  }
  body_.resize(length);
  if (std::fread(body_.data(), 1, length, file_) != length || crc32(body_.data(), length) != checksum) {
    ended_ = damaged_ = true;
    return std::nullopt;
  }
  auto message = decodeSingleFrame(body_.data(), body_.size());
  if (!message) {
    // The checksum matched but the frame did not decode; the empty result is returned and reading
    // ends here.
    ended_ = damaged_ = true;
  }
  return message;
}

}  // namespace vandra::transports
