/*
 * Checks the recording file format by round trip. writeSample writes messages with RecordingWriter
 * and notes the file size after each record, and the tests reread that file or damaged copies of
 * it with RecordingReader. Those end offsets let a test tell whether a cut falls on a record
 * boundary, which decides how many records next() yields and whether damaged() is set. Each test
 * works in its own temporary folder, which TearDown removes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "transports/recording_file.h"

namespace vandra::transports {
namespace {

class RecordingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the random seed and the test name, so separate runs and separate tests
    // never share files.
    folder_ = std::filesystem::temp_directory_path() /
              ("transports-recording-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  static std::string readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void writeAll(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Writes `count` messages; returns the file size after each record.
  std::vector<std::size_t> writeSample(const std::string& file, int count) {
    std::string error;
    auto writer = RecordingWriter::open(file, error);
    EXPECT_TRUE(writer) << error;
    std::vector<std::size_t> ends;
    // Message i has id 0x8020 + i, 3 * i payload bytes of value 9 and timestamp 1000 * i, so the
    // first record has an empty payload.
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(writer->write(zendel::SharedMessage(static_cast<std::uint16_t>(0x8020 + i),
                                                      std::vector<std::uint8_t>(static_cast<std::size_t>(3 * i), 9),
                                                      1000 * i)));
      // The size read right after each write is taken as the offset where that record ends.
      ends.push_back(static_cast<std::size_t>(std::filesystem::file_size(file)));
    }
    return ends;
  }

  std::filesystem::path folder_;
};

TEST_F(RecordingFileTest, ReadsBackWhatWasWritten) {
  writeSample(path("a.brell"), 4);
  std::string error;
  auto reader = RecordingReader::open(path("a.brell"), error);
  ASSERT_TRUE(reader) << error;
  for (int i = 0; i < 4; ++i) {
    auto message = reader->next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, 0x8020 + i);
    EXPECT_EQ(message->timestampNs, 1000 * i);
    EXPECT_EQ(message->payload->size(), static_cast<std::size_t>(3 * i));
  }
  EXPECT_FALSE(reader->next());
  EXPECT_FALSE(reader->damaged());
}

TEST_F(RecordingFileTest, EveryCutReadsUpToTheLastWholeRecord) {
  const auto ends = writeSample(path("a.brell"), 5);
  const std::string bytes = readAll(path("a.brell"));
  // Tries every prefix length from empty to whole. Below the file header size, open must fail.
  // Otherwise the reader yields exactly the records whose end offset fits: a cut one byte before
  // ends[2] gives two records.
  for (std::size_t size = 0; size <= bytes.size(); ++size) {
    writeAll(path("cut.brell"), bytes.substr(0, size));
    std::string error;
    auto reader = RecordingReader::open(path("cut.brell"), error);
    if (size < kRecordingHeaderSize) {
      EXPECT_FALSE(reader) << size;
      continue;
    }
    ASSERT_TRUE(reader) << size << ": " << error;
    std::size_t records = 0;
    while (reader->next()) {
      ++records;
    }
    const auto whole = static_cast<std::size_t>(std::count_if(ends.begin(), ends.end(), [&](std::size_t e) { return e <= size; }));
    EXPECT_EQ(records, whole) << size;
    // Damage is reported only when trailing bytes form a partial record. A cut right after the
    // header, or exactly at a record end, reads clean.
    const bool atBoundary = size == kRecordingHeaderSize || std::find(ends.begin(), ends.end(), size) != ends.end();
    EXPECT_EQ(reader->damaged(), !atBoundary) << size;
  }
}

TEST_F(RecordingFileTest, ADamagedRecordEndsTheReadablePart) {
  const auto ends = writeSample(path("a.brell"), 4);
  std::string bytes = readAll(path("a.brell"));
  // ends[1] is where the third record starts. The reader returns the first two records, then stops
  // and marks the file damaged.
  bytes[ends[1] + kRecordHeaderSize + 1] ^= 0x40;  // inside the third record's body
  writeAll(path("bad.brell"), bytes);
  std::string error;
  auto reader = RecordingReader::open(path("bad.brell"), error);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->next());
  EXPECT_TRUE(reader->next());
  EXPECT_FALSE(reader->next());
  EXPECT_TRUE(reader->damaged());
}

TEST_F(RecordingFileTest, MissingAndForeignFilesAreErrors) {
  std::string error;
  EXPECT_FALSE(RecordingReader::open(path("missing.brell"), error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  writeAll(path("text.brell"), std::string(64, 'x'));
  // A file that exists but lacks the recording format gets a different message from a missing one.
  EXPECT_FALSE(RecordingReader::open(path("text.brell"), error));
  EXPECT_NE(error.find("not a recording"), std::string::npos);
  // Opening for writing fails when the folder does not exist.
  EXPECT_FALSE(RecordingWriter::open(path("no/such/folder/a.brell"), error));
}

}  // namespace
}  // namespace vandra::transports
