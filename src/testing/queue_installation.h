// Test helper: an installation that the queue's stages run on from end to
// end: the folders of test_env, a fake desktop, and an SQLite central
// database made here with the company's suppliers and the level of their
// first plan row. Header only.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "database/tcp_db.h"
#include "platform/desktop_fake.h"
#include "platform/process.h"
#include "runtime/settings.h"
#include "testing/test_db.h"
#include "testing/test_env.h"
#include "testing/test_util.h"

namespace test_env {

struct Supplier {
  std::string cif, name, level;
};

struct QueueInstallation : Folders {
  platform::FakeDesktop desk;
  std::unique_ptr<dbtest::TestDb> db;

  explicit QueueInstallation(const std::vector<Supplier>& suppliers) {
    platform::Plat().desktop = &desk;
    settings.tenant = "W1";
    settings.company = "E1";
    db = std::make_unique<dbtest::TestDb>(dbtest::Backend::kSqlite, root.path());
    db->Configure();
    for (const Supplier& s : suppliers) {
      db->Exec("insert into M_PROVEEDORES (WEB, EMPRESA, CIF, NOMBRE) values ('W1','E1','" + s.cif +
               "','" + s.name +
               "');"
               "insert into M_PROVEEDORES_PLAN (WEB, EMPRESA, NOMBRE, ORDEN, NIVEL) values "
               "('W1','E1','" +
               s.name + "',1,'" + s.level + "');");
    }
  }
  ~QueueInstallation() { CentralDatabase().Close(); }

  std::string Log() const { return testing_util::ReadFile(temp + "qorscan.log"); }

  // The project's engine reads every image waiting in the OCR work folder.
  bool RunEngine() const {
    const std::string cmd = platform::ShellQuote(testing_util::BuildDir() + "qorscan-ocr") +
                            " --dir " + platform::ShellQuote(ocr) + " --once >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
};

}  // namespace test_env
