// A file system that passes every call to another one and fails chosen calls
// on purpose (a full disk, a refused rename, a vanished file), so that tests
// can show what the server does when the disk lets it down. Every call is
// recorded ("rename a -> b") for the test to look at.
#pragma once

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"

namespace platform {

class FaultyFileSystem : public FileSystem {
 public:
  // Operations that can be made to fail. kWrite covers WriteAll,
  // WriteAtomic, Append and AppendLocked.
  enum class Op { kRead, kWrite, kRename, kDelete, kCopy, kMakeDir };

  explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

  // The n-th call of `op` from now on (1 = the next one) and the `times` - 1
  // after it (times < 0: every one from then on) throw with `err`.
  void FailNth(Op op, int n, int err = ENOSPC, int times = 1) {
    Rule& r = rules_[op];
    r.first = calls_[op] + n;
    r.last = times < 0 ? -1 : r.first + times - 1;
    r.err = err;
  }
  void Heal() { rules_.clear(); }
  int calls(Op op) const {
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
  }
  const std::vector<std::string>& log() const { return log_; }

  std::string Resolve(const std::string& p) override { return real_.Resolve(p); }
  bool FileExists(const std::string& p) override { return real_.FileExists(p); }
  bool DirExists(const std::string& p) override { return real_.DirExists(p); }
  bool AnyExists(const std::string& p) override { return real_.AnyExists(p); }
  std::vector<std::string> List(const std::string& p) override { return real_.List(p); }
  void Delete(const std::string& p) override {
    Count(Op::kDelete, "delete " + p);
    real_.Delete(p);
  }
  void Rename(const std::string& a, const std::string& b) override {
    Count(Op::kRename, "rename " + a + " -> " + b);
    real_.Rename(a, b);
  }
  void Copy(const std::string& a, const std::string& b) override {
    Count(Op::kCopy, "copy " + a + " -> " + b);
    real_.Copy(a, b);
  }
  void MakeDir(const std::string& p) override {
    Count(Op::kMakeDir, "mkdir " + p);
    real_.MakeDir(p);
  }
  int64_t FileLen(const std::string& p) override { return real_.FileLen(p); }
  std::string ReadAll(const std::string& p) override {
    Count(Op::kRead, "read " + p);
    return real_.ReadAll(p);
  }
  void WriteAll(const std::string& p, const std::string& d) override {
    Count(Op::kWrite, "write " + p);
    real_.WriteAll(p, d);
  }
  void WriteAtomic(const std::string& p, const std::string& d) override {
    Count(Op::kWrite, "write_atomic " + p);
    real_.WriteAtomic(p, d);
  }
  bool AppendLocked(const std::string& p, const std::string& d) override {
    Count(Op::kWrite, "append_locked " + p);
    return real_.AppendLocked(p, d);
  }
  void Append(const std::string& p, const std::string& d) override {
    Count(Op::kWrite, "append " + p);
    real_.Append(p, d);
  }
  bool IsFree(const std::string& p) override { return real_.IsFree(p); }

 private:
  struct Rule {
    int first = 0, last = 0, err = 0;
  };

  void Count(Op op, const std::string& what) {
    log_.push_back(what);
    int n = ++calls_[op];
    auto it = rules_.find(op);
    if (it == rules_.end()) return;
    const Rule& r = it->second;
    if (n >= r.first && (r.last < 0 || n <= r.last)) ThrowSys(what, r.err);
  }

  FileSystem& real_;
  std::map<Op, int> calls_;
  std::map<Op, Rule> rules_;
  std::vector<std::string> log_;
};

}  // namespace platform
