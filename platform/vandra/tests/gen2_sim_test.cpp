// The simulated second-generation devices: file names of downloads, conflict
// handling, the event dispatcher and queued error results.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "gen2/event_dispatcher.h"
#include "gen2/recording_files.h"
#include "gen2/sim_registry.h"

namespace {

namespace fs = std::filesystem;
using vandra::gen2::EventDispatcher;
using vandra::test_support::eventually;
using zendel::sdk::FileConflictAction;

// One input name and the exact name sanitizeFileName must turn it into.
struct NameCase {
  std::string name;
  std::string expected;
};

class SanitizeFileName : public ::testing::TestWithParam<NameCase> {};

// Besides the exact match, the test checks that no result contains a slash or starts with a dot.
TEST_P(SanitizeFileName, StaysInsideTheFolder) {
  const std::string result = vandra::gen2::sanitizeFileName(GetParam().name);
  EXPECT_EQ(result, GetParam().expected);
  EXPECT_EQ(result.find('/'), std::string::npos);
  EXPECT_NE(result.front(), '.');
}

// Leading dots are dropped, slashes and each non-ASCII byte become underscores, and names left
// with nothing, such as "" or "..", fall back to "recording". Test names are caseN by position in
// the list.
INSTANTIATE_TEST_SUITE_P(Names, SanitizeFileName,
                         ::testing::Values(NameCase{"rec-1", "rec-1"}, NameCase{"../x", "_x"},
                                           NameCase{"..", "recording"}, NameCase{"", "recording"},
                                           NameCase{"a/b", "a_b"}, NameCase{"\xc3\xa9t\xc3\xa9", "__t__"},
                                           NameCase{"/abs/path", "_abs_path"}, NameCase{".hidden", "hidden"}),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return "case" + std::to_string(info.index); });

class DownloadFolder : public ::testing::Test {
 protected:
  // A per-test folder built from the random seed and the test name; removing it first keeps
  // leftovers from an earlier run from leaking into this one.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("vantor_gen2_sim_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Reads the whole file as bytes, so content comparisons are exact.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
};

// Writes the same name three times: STOP refuses and leaves the file alone, KEEP_BOTH writes
// beside it, and REPLACE overwrites it.
TEST_F(DownloadFolder, ConflictActions) {
  const std::vector<std::uint8_t> first = {'o', 'n', 'e'};
  const std::vector<std::uint8_t> second = {'t', 'w', 'o'};
  ASSERT_TRUE(vandra::gen2::writeDownload(folder_, "r.brell", first, FileConflictAction::STOP).hasValue());

  const auto stopped = vandra::gen2::writeDownload(folder_, "r.brell", second, FileConflictAction::STOP);
  ASSERT_FALSE(stopped.hasValue());
  // The test pins the error code STOP reports for an existing file.
  EXPECT_EQ(stopped.error().code, 970);
  EXPECT_EQ(read(folder_ / "r.brell"), "one");

  const auto kept = vandra::gen2::writeDownload(folder_, "r.brell", second, FileConflictAction::KEEP_BOTH);
  ASSERT_TRUE(kept.hasValue());
  // The kept copy gets "_1" before the extension, and the first file keeps its content.
  EXPECT_EQ(kept.value(), folder_ / "r_1.brell");
  EXPECT_EQ(read(folder_ / "r.brell"), "one");

  // REPLACE overwrites r.brell in place; r_1.brell from the step before is left as it is.
  ASSERT_TRUE(vandra::gen2::writeDownload(folder_, "r.brell", second, FileConflictAction::REPLACE).hasValue());
  EXPECT_EQ(read(folder_ / "r.brell"), "two");
}

TEST_F(DownloadFolder, FolderIsCreatedAndFilesAreRefused) {
  // Missing intermediate folders are created; a path naming a regular file is refused.
  const auto created = vandra::gen2::downloadFolder((folder_ / "a" / "b").string());
  ASSERT_TRUE(created.hasValue());
  EXPECT_TRUE(fs::is_directory(folder_ / "a" / "b"));
  // The temporary stream writes "x" and closes at the end of the statement, so the file exists
  // before the next call.
  std::ofstream(folder_ / "file") << "x";
  EXPECT_FALSE(vandra::gen2::downloadFolder((folder_ / "file").string()).hasValue());
}

TEST(EventDispatcher, RunsTasksInOrderOnItsOwnThread) {
  EventDispatcher dispatcher;
  std::vector<int> order;
  std::atomic<bool> otherThread{true};
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 50; ++i) {
    // otherThread turns false if any task runs on the posting thread; order records the run order.
    dispatcher.post([&order, &otherThread, caller, i] {
      order.push_back(i);
      if (std::this_thread::get_id() == caller) otherThread = false;
    });
  }
  // Bounded wait: a dispatcher that never drains fails here instead of hanging.
  ASSERT_TRUE(dispatcher.waitIdle(std::chrono::seconds(10)));
  ASSERT_EQ(order.size(), 50U);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(otherThread);
}

TEST(EventDispatcher, SurvivesThrowingTasksAndStopFromItsOwnTask) {
  auto dispatcher = std::make_unique<EventDispatcher>();
  std::atomic<int> ran{0};
  // The task after a throwing one must still run, so ran ends at 1.
  dispatcher->post([] { throw std::runtime_error("handler failed"); });
  dispatcher->post([&ran] { ++ran; });
  ASSERT_TRUE(dispatcher->waitIdle(std::chrono::seconds(10)));
  EXPECT_EQ(ran.load(), 1);

  std::atomic<bool> destroyed{false};
  // release gives up the unique_ptr's ownership, so the only delete is the one inside the task.
  EventDispatcher* raw = dispatcher.release();
  raw->post([raw, &destroyed] {
    delete raw;  // the last owner goes away on the dispatcher's own thread
    destroyed = true;
  });
  // The task deletes the dispatcher from its own thread; eventually waits for it to finish without
  // a fixed sleep.
  EXPECT_TRUE(eventually([&destroyed] { return destroyed.load(); }, std::chrono::seconds(10)));
}

TEST(EventDispatcher, PostingATaskThatDeletesTheDispatcherLeavesPostSound) {
  // The dispatcher is busy when the deleting task is posted, so that task may
  // run (and free the dispatcher) while post() is still returning.
  for (int round = 0; round < 10; ++round) {
    auto dispatcher = std::make_unique<EventDispatcher>();
    std::atomic<bool> destroyed{false};
    EventDispatcher* raw = dispatcher.release();
    // This task keeps the dispatcher busy for 2 ms, so the deleting task is queued behind it.
    raw->post([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    raw->post([raw, &destroyed] {
      delete raw;
      destroyed = true;
    });
    ASSERT_TRUE(eventually([&destroyed] { return destroyed.load(); }, std::chrono::seconds(10)));
  }
}

TEST(Registry, QueuedErrorsAreUsedUpPerOperationAndDevice) {
  auto& registry = vandra::gen2::Registry::instance();
  // The registry is a process-wide singleton, so it is reset before and after the test to keep
  // other tests out of it.
  registry.reset();
  // Queues two errors for operation "serial" on device "A"; the other device and the other
  // operation must find nothing.
  registry.injectError("serial", "A", -2, "lost", 2);
  EXPECT_FALSE(registry.takeError("serial", "B").has_value());
  EXPECT_FALSE(registry.takeError("status", "A").has_value());
  for (int i = 0; i < 2; ++i) {
    const auto error = registry.takeError("serial", "A");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, -2);
    EXPECT_EQ(error->message, "lost");
  }
  // After its two uses the queued error is gone.
  EXPECT_FALSE(registry.takeError("serial", "A").has_value());
  registry.reset();
}

TEST(Registry, ResolvesTargets) {
  auto& registry = vandra::gen2::Registry::instance();
  registry.reset();
  // With no devices, even an empty target resolves to null.
  EXPECT_EQ(registry.resolve(zendel::sdk::DeviceTarget{}), nullptr);
  registry.addDevice({"A", "10.0.0.1", true});
  registry.addDevice({"B", "10.0.0.2", true});
  // An empty target picks A, the first device added.
  EXPECT_EQ(registry.resolve(zendel::sdk::DeviceTarget{})->identity.serial, "A");
  EXPECT_EQ(registry.resolve(zendel::sdk::DeviceTarget("10.0.0.2", ""))->identity.serial, "B");
  // Address and serial must both match: A's address with serial B finds no device.
  EXPECT_EQ(registry.resolve(zendel::sdk::DeviceTarget("10.0.0.1", "B")), nullptr);
  registry.reset();
}

}  // namespace
