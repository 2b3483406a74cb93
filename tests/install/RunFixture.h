#pragma once
// A whole installation run against a real loopback server and real files: a program
// directory to update, the engine's shared file list, a recording host, and a platform
// that can fail chosen operations.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DirSnapshot.h"
#include "RecordingHost.h"
#include "TempTree.h"
#include "engine/TUpdate.h"
#include "platform/FakePlatform.h"
#include "tests/support/LoopbackServer.h"
#include "wizard/InstallRun.h"

namespace vel::test {

// FakePlatform plus a trail of deletions, permission changes and syncs, with a hook
// that runs before each and may throw (an error the run does not expect).
class TrailPlatform : public FakePlatform {
 public:
  std::vector<std::string> trail;  // "delete <path>", "mode <path>", "sync <path>", "syncfs"
  std::function<void(const std::string& event)> onEvent;

  bool DeleteFile(const std::string& path) override {
    Record("delete " + path);
    return FakePlatform::DeleteFile(path);
  }
  bool SetFileMode(const std::string& path, std::uint32_t mode) override {
    Record("mode " + path);
    return FakePlatform::SetFileMode(path, mode);
  }
  bool SyncFile(const std::string& path) override {
    Record("sync " + path);
    return FakePlatform::SyncFile(path);
  }
  bool SyncFileSystems(const std::vector<std::string>& paths) override {
    Record("syncfs");
    return FakePlatform::SyncFileSystems(paths);
  }

 private:
  void Record(const std::string& event) {
    if (onEvent) onEvent(event);
    trail.push_back(event);
  }
};

class RunFixture : public ::testing::Test {
 public:
  RunFixture();
  ~RunFixture() override;

  // A file the update brings: served at /files/<n>, installed at Prog() + target.
  // Returns the URL.
  std::string Offer(const std::string& target, const std::string& content);
  // A file the update lists whose download gets this reply instead.
  std::string OfferBroken(const std::string& target, Reply reply);
  // An installed file of the old release.
  void Installed(const std::string& target, const std::string& content, unsigned mode);

  void Run() { InstallRun(host, files, tree.Prog()).InstallUpdate(); }

  std::string P(const std::string& target) const { return tree.Prog() + target; }
  std::vector<std::string> TempLeft() const { return FilesIn(tree.Tmp()); }

  // The lines of a clean-up over the records' temporary and backup files, in order.
  std::vector<std::string> CleanupLines() const;
  void ExpectRolledBackState() const;

  static const std::string kFailed;

  TempTree tree;
  TrailPlatform fake;
  ScopedPlatform scoped{fake};
  LoopbackServer server;
  RecordingHost host;
  TUpdateFiles& files;

 private:
  int served_ = 0;
};

// Appends b to a.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

}  // namespace vel::test
