// Gives every test and benchmark process a TEMP folder of its own, made before
// main runs and removed when the process ends: trace lines and work files that
// the code under test writes to its TEMP folder never land in the machine's,
// where a user's qorscan-probe would later show them as the server's errors.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateTemp {
 public:
  PrivateTemp() : owner_(getpid()) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qorscan-test-temp.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror(("no se puede crear la carpeta temporal " + tmpl).c_str());
      std::abort();
    }
    path_ = tmpl;
    setenv("TEMP", path_.c_str(), 1);
    setenv("TMPDIR", path_.c_str(), 1);
  }
  ~PrivateTemp() {
    // A forked child that exits normally must not take its parent's folder away.
    if (getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateTemp(const PrivateTemp&) = delete;
  PrivateTemp& operator=(const PrivateTemp&) = delete;

 private:
  pid_t owner_;
  std::string path_;
};

const PrivateTemp g_private_temp;

}  // namespace
