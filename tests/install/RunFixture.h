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
#include "platform/fake/FakePlatform.h"
#include "tests/support/LoopbackServer.h"
#include "install/InstallRun.h"
#include "install/InstallSession.h"

namespace vel::test {

// FakePlatform plus a trail of deletions, renames, permission changes and syncs, with a
// hook that runs before each and may throw (an error the run does not expect).
class TrailPlatform : public FakePlatform {
 public:
  // "delete <path>", "rename <from> <to>", "link <existing> <new name>", "mode <path>",
  // "sync <path>", "syncdir <dir>", "syncfs"
  std::vector<std::string> trail;
  std::function<void(const std::string& event)> onEvent;

  FileResult DeleteFile(const std::string& path) override {
    Record("delete " + path);
    return FakePlatform::DeleteFile(path);
  }
  FileResult RemoveFile(const std::string& path) override {
    Record("delete " + path);
    return FakePlatform::RemoveFile(path);
  }
  FileResult RenameFile(const std::string& from, const std::string& to) override {
    Record("rename " + from + " " + to);
    return FakePlatform::RenameFile(from, to);
  }
  FileResult LinkFile(const std::string& existing, const std::string& link) override {
    Record("link " + existing + " " + link);
    return FakePlatform::LinkFile(existing, link);
  }
  FileResult SyncDirectory(const std::string& dir) override {
    Record("syncdir " + dir);
    return FakePlatform::SyncDirectory(dir);
  }
  FileResult SetFileMode(const std::string& path, std::uint32_t mode) override {
    Record("mode " + path);
    return FakePlatform::SetFileMode(path, mode);
  }
  FileResult SyncFile(const std::string& path) override {
    Record("sync " + path);
    return FakePlatform::SyncFile(path);
  }
  FileResult SyncFileSystems(const std::vector<std::string>& paths) override {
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

  // One run under the installation's lock, as the wizard holds it.
  void Run() {
    InstallSession session(tree.Prog());
    ASSERT_EQ(session.state(), InstallSession::State::Ready);
    InstallRun(host, files, tree.Prog()).InstallUpdate();
  }

  // The journal's folder, where downloads are staged and old files moved aside.
  std::string J() const { return JournalFolder(tree.Prog()); }

  std::string P(const std::string& target) const { return tree.Prog() + target; }
  std::vector<std::string> TempLeft() const { return FilesIn(tree.Tmp()); }

  // The lines of a rollback's clean-up: the downloads not moved in (the old files are
  // back in place by then).
  std::vector<std::string> CleanupLines(const std::vector<std::size_t>& movedIn = {}) const;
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
