#include "ocr_engine/hot_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/faulty_file_system.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "platform/recording_runner.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "testing/process_state.h"
#include "testing/shell_test_util.h"
#include "testing/test_util.h"
#include "testing/wait.h"

namespace {

using testing_util::Exists;
using testing_util::ReadFile;
using testing_util::WriteFile;
using Names = std::set<std::string>;

class HotFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessState();
    settings.ocr_folder = dir.path();
    server_state.hot_folder = dir.path() + "1_QORSCAN/";
    server_state.temp_folder = dir.path();
    std::filesystem::create_directory(server_state.hot_folder);
    settings.engine_batch_size = 10;
    platform::Plat().clock = &clock;
    platform::Plat().runner = &runner;
  }
  void Put(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& n : names) WriteFile(folder + n, "imagen " + n);
  }
  // Names (not texts) lying in a folder.
  Names In(const std::string& folder) {
    Names out;
    for (auto& e : std::filesystem::directory_iterator(folder))
      if (e.is_regular_file()) out.insert(e.path().filename());
    return out;
  }

  platform::ScopedPlatform scoped;
  testing_util::TempDir dir;
  shell_testing::FakeClock clock;
  platform::RecordingRunner runner;
};

TEST_F(HotFolderTest, JpgBeforePdfAndCounts) {
  Put(settings.ocr_folder, {"a.jpg", "B.JPG", "c.jpg", "d.pdf", "E.PDF", "f.jpeg", "g.tif"});
  EXPECT_EQ(CountImagesAwaitingText(), 5);
  EXPECT_EQ(CountImagesInHotFolder(), 0);
  EXPECT_EQ(FillHotFolder(), 3);  // names listed: the jpg ones
  EXPECT_EQ(In(server_state.hot_folder), (Names{"a.jpg", "B.JPG", "c.jpg"}));
  EXPECT_EQ(CountImagesAwaitingText(), 2);
  EXPECT_EQ(CountImagesInHotFolder(), 3);
  EXPECT_EQ(FillHotFolder(), 2);  // no jpg left: the pdf ones
  EXPECT_EQ(In(server_state.hot_folder), (Names{"a.jpg", "B.JPG", "c.jpg", "d.pdf", "E.PDF"}));
  EXPECT_EQ(In(settings.ocr_folder), (Names{"f.jpeg", "g.tif"}));
  EXPECT_EQ(CountImagesInHotFolder(), 5);
}

// The four priority passes, each case a waiting folder, the batch size and
// the names moved by two calls in a row.
TEST_F(HotFolderTest, PriorityPasses) {
  struct Case {
    std::vector<std::string> waiting;
    int16_t max;
    Names first, second;
  } cases[] = {
      {{"X.jpg", "A_AREA.jpg", "P_QORSCAN_1.jpg"}, 2, {"P_QORSCAN_1.jpg", "A_AREA.jpg"}, {"X.jpg"}},
      {{"x.jpg", "d_gind_2.jpg"}, 1, {"d_gind_2.jpg"}, {"x.jpg"}},
      // Something moved by the priority passes: the other names wait for a later call.
      {{"x.jpg", "y.jpg", "doc_area.jpg"}, 5, {"doc_area.jpg"}, {"x.jpg", "y.jpg"}},
      // A single area image (not the mosaic) has no priority of its own.
      {{"doc_AREA_0.jpg", "z.jpg"}, 5, {"doc_AREA_0.jpg", "z.jpg"}, {}},
      {{"a.jpg", "b.jpg", "c.jpg"}, 2, {}, {}},  // any two, then the third
  };
  for (const Case& c : cases) {
    testing_util::TempDir d;
    settings.ocr_folder = d.path();
    server_state.hot_folder = d.path() + "1_QORSCAN/";
    std::filesystem::create_directory(server_state.hot_folder);
    Put(settings.ocr_folder, c.waiting);
    settings.engine_batch_size = c.max;
    FillHotFolder();
    Names first = In(server_state.hot_folder);
    for (const std::string& n : first) std::filesystem::remove(server_state.hot_folder + n);
    FillHotFolder();
    Names second = In(server_state.hot_folder);
    if (c.first.empty()) {
      EXPECT_EQ(first.size(), 2u);
      EXPECT_EQ(second.size(), 1u);
    } else {
      EXPECT_EQ(first, c.first) << *c.waiting.begin();
      EXPECT_EQ(second, c.second) << *c.waiting.begin();
    }
  }
}

TEST_F(HotFolderTest, WhatIsNeverMoved) {
  Put(settings.ocr_folder, {"read.jpg", "read.txt", "twin.jpg", "held.jpg", "new.jpg"});
  Put(server_state.hot_folder, {"twin.jpg", "twin.txt", "new.txt"});  // an old text of "new"
  platform::HeldLock writer;  // another program still writing the image
  writer.Acquire(settings.ocr_folder + "held.jpg", false);
  EXPECT_EQ(CountImagesAwaitingText(), 3);  // twin, held, new
  EXPECT_EQ(FillHotFolder(), 4);
  EXPECT_EQ(In(server_state.hot_folder), (Names{"twin.jpg", "twin.txt", "new.jpg"}));
  EXPECT_EQ(ReadFile(server_state.hot_folder + "twin.jpg"), "imagen twin.jpg");  // not overwritten
  EXPECT_EQ(ReadFile(server_state.hot_folder + "twin.txt"), "imagen twin.txt");  // stale text kept
  EXPECT_EQ(In(settings.ocr_folder), (Names{"read.jpg", "read.txt", "twin.jpg", "held.jpg"}));
  EXPECT_TRUE(Exists(settings.ocr_folder + "held.jpg"));
  writer.Release();
  FillHotFolder();
  EXPECT_TRUE(Exists(server_state.hot_folder + "held.jpg"));  // free now: taken by a later call
  EXPECT_TRUE(Exists(settings.ocr_folder + "read.jpg"));
}

// A batch setting below 1 still moves one image per call.
TEST_F(HotFolderTest, BatchOfAtLeastOne) {
  Put(settings.ocr_folder, {"a.jpg", "b.jpg"});
  for (int16_t max : {int16_t{0}, int16_t{-3}}) {
    settings.engine_batch_size = max;
    size_t before = In(server_state.hot_folder).size();
    FillHotFolder();
    EXPECT_EQ(In(server_state.hot_folder).size(), before + 1) << max;
  }
}

// More images than a 16-bit count holds: the count stays at its largest
// value instead of failing into 0 (which would look like no work at all).
TEST_F(HotFolderTest, HugeFolderCountsAsFull) {
  for (int i = 0; i < 32800; ++i) {
    char name[32];
    snprintf(name, sizeof name, "i%05d.jpg", i);
    FILE* f = fopen((server_state.hot_folder + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  EXPECT_EQ(CountImagesInHotFolder(), 32767);
}

// A jpg that has been read already does not keep pdf images waiting for ever.
TEST_F(HotFolderTest, ReadJpgDoesNotHoldPdfBack) {
  Put(settings.ocr_folder, {"p1.jpg", "p1.txt", "doc_OCR.pdf"});
  EXPECT_EQ(CountImagesAwaitingText(), 1);
  FillHotFolder();
  EXPECT_EQ(In(server_state.hot_folder), Names{"doc_OCR.pdf"});
}

TEST_F(HotFolderTest, CollectsOnlyFreeFinishedTexts) {
  Put(server_state.hot_folder, {"a.jpg", "a.txt", "b.jpg", "c.jpg", "c.txt", "d.pdf", "d.txt"});
  Put(settings.ocr_folder, {"a.jpg", "a.txt"});  // an older copy and text in the work folder
  WriteFile(server_state.hot_folder + "a.txt", "texto nuevo");
  platform::HeldLock engine;  // the engine still writes c.txt
  engine.Acquire(server_state.hot_folder + "c.txt", false);
  EXPECT_EQ(CollectFinishedTexts(), 3);  // the jpg names; the pdf waits behind them
  EXPECT_EQ(In(server_state.hot_folder), (Names{"b.jpg", "c.jpg", "c.txt", "d.pdf", "d.txt"}));
  EXPECT_EQ(ReadFile(settings.ocr_folder + "a.txt"), "texto nuevo");
  EXPECT_EQ(ReadFile(settings.ocr_folder + "a.jpg"), "imagen a.jpg");
  engine.Release();
  CollectFinishedTexts();
  EXPECT_EQ(In(server_state.hot_folder), (Names{"b.jpg", "d.pdf", "d.txt"}));
  std::filesystem::rename(server_state.hot_folder + "b.jpg", settings.ocr_folder + "b.jpg");
  EXPECT_EQ(CollectFinishedTexts(), 1);
  EXPECT_TRUE(In(server_state.hot_folder).empty());
  EXPECT_TRUE(Exists(settings.ocr_folder + "d.txt"));
  EXPECT_EQ(server_state.stop_requested, 0);
}

TEST_F(HotFolderTest, FailuresGiveZero) {
  platform::FaultyFileSystem fs(platform::RealFileSystem());
  platform::Plat().fs = &fs;
  Put(settings.ocr_folder, {"a.jpg"});
  Put(server_state.hot_folder, {"b.jpg", "b.txt"});
  fs.FailNth(platform::FaultyFileSystem::Op::kRename, 1, EACCES, -1);
  EXPECT_EQ(FillHotFolder(), 0);
  EXPECT_TRUE(Exists(settings.ocr_folder + "a.jpg"));

  // A failed collection with no engine running only reports.
  EXPECT_EQ(CollectFinishedTexts(), 0);
  EXPECT_EQ(server_state.stop_requested, 0);
  EXPECT_TRUE(runner.killed.empty());

  // With the engine running, the engine is ended and the server told to stop.
  runner.pretend_running = true;
  server_state.engine_task = static_cast<double>(runner.Start("qorscan-ocr"));
  const int64_t engine = static_cast<int64_t>(server_state.engine_task);
  settings.engine_max_age = "600";
  EXPECT_EQ(CollectFinishedTexts(), 0);
  EXPECT_EQ(server_state.stop_requested, 1);
  EXPECT_EQ(runner.killed, std::vector<int64_t>{engine});
  EXPECT_TRUE(Exists(server_state.hot_folder + "b.txt"));
}

// The pause while the engine reads ends when the engine writes a text into
// the hot folder, not at its bound (an hour here); the server's own images
// landing there do not end it. With the tests' fake clock the pause runs its
// whole bound.
TEST_F(HotFolderTest, PauseEndsWhenTheEngineWritesAText) {
  platform::Plat().clock = &platform::SystemClock();
  WaitForEngine(0);  // the hot folder is watched from here on
  std::atomic<bool> ended{false};
  std::thread waiter([&] {
    WaitForEngine(3600 * 1000);
    ended = true;
  });
  Put(server_state.hot_folder, {"a.jpg", "B.JPG"});
  WriteFile(server_state.hot_folder + ".B.txt.qocr-1.tmp", "texto");
  std::filesystem::rename(server_state.hot_folder + ".B.txt.qocr-1.tmp",
                          server_state.hot_folder + "B.txt");
  EXPECT_TRUE(testing_util::WaitUntil([&] { return ended.load(); }, "el fin de la pausa"));
  waiter.join();

  platform::Plat().clock = &clock;
  WaitForEngine(100);
  EXPECT_EQ(clock.sleeps, std::vector<int>{100});
}

}  // namespace
