// The work queue on a disk that lets it down, through the error-injecting
// file layer (for machines where no small tmpfs or read-only mount can be
// made): a full disk while page images are copied, a refused rename while a
// document advances. The document must wait with the fault in the trace log
// and go on once the disk is healed; nothing in the work queue is lost.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/environment.h"
#include "platform/faulty_file_system.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "runtime/globals.h"
#include "runtime/logs.h"
#include "runtime/settings.h"
#include "testing/process_state.h"
#include "testing/test_util.h"
#include "work_queue/stages.h"

namespace {

using platform::FaultyFileSystem;
using testing_util::ReadFile;
using testing_util::WriteFile;

class DiskFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessState();
    for (const char* d : {"app/", "cola/", "ocr/", "temp/"})
      std::filesystem::create_directories(tmp / d);
    server_state.program_folder = tmp / "app/";
    server_state.temp_folder = tmp / "temp/";
    settings.work_queue_folder = tmp / "cola/";
    settings.ocr_folder = tmp / "ocr/";
    platform::SetEnv("TEMP", server_state.temp_folder);
    platform::Plat().fs = &faulty;
  }

  // A document of `pages` pages with no template: only its pages are read.
  void Drop(const std::string& base, int pages) {
    std::string idx = "# documento\r\n";
    for (int p = 1; p <= pages; ++p) {
      const std::string page = base + "_" + std::to_string(p) + ".jpg";
      WriteFile(tmp / ("cola/" + page), "\xFF\xD8\xFF JPEG " + page);  // begins as a JPEG
      idx += ">" + page + "\r\n";
    }
    WriteFile(tmp / ("cola/" + base + ".idx"), idx);
    WriteFile(tmp / ("cola/" + base + ".YAo"), "");
  }
  bool Has(const std::string& rel) { return std::filesystem::exists(tmp / rel); }
  std::string Trace() { return ReadFile(server_state.temp_folder + "qorscan.log"); }

  testing_util::TempDir tmp;
  platform::ScopedPlatform scoped;
  FaultyFileSystem faulty{platform::RealFileSystem()};
};

TEST_F(DiskFaultsTest, DocumentWaitsThroughTheFaultAndGoesOnWhenHealed) {
  struct Case {
    const char* what;
    FaultyFileSystem::Op op;
    int err;
    const char* said;  // in the trace log
  };
  const Case cases[] = {
      {"disco lleno al copiar las páginas", FaultyFileSystem::Op::kCopy, ENOSPC, "espacio"},
      {"carpeta de solo lectura al avanzar", FaultyFileSystem::Op::kRename, EROFS, "lectura"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = "D" + std::to_string(++n);
    Drop(base, 2);
    faulty.FailNth(c.op, 1, c.err, -1);
    RunPageOcrRequestStage();
    RunPageOcrRequestStage();
    EXPECT_TRUE(Has("cola/" + base + ".YAo"));
    EXPECT_FALSE(Has("cola/" + base + ".YAp"));
    EXPECT_NE(Trace().find(c.said), std::string::npos) << Trace();

    faulty.Heal();
    RunPageOcrRequestStage();
    EXPECT_TRUE(Has("cola/" + base + ".YAp"));
    EXPECT_TRUE(Has("ocr/" + base + "_1.jpg"));
    EXPECT_TRUE(Has("ocr/" + base + "_2.jpg"));
    // The client's files are all still there.
    EXPECT_EQ(ReadFile(tmp / ("cola/" + base + "_1.jpg")), "\xFF\xD8\xFF JPEG " + base + "_1.jpg");
    EXPECT_EQ(ReadFile(tmp / ("cola/" + base + "_2.jpg")), "\xFF\xD8\xFF JPEG " + base + "_2.jpg");
    EXPECT_TRUE(Has("cola/" + base + ".idx"));
  }
}

}  // namespace
