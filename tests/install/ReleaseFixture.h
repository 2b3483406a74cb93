#pragma once
// An installed old release and the new one that replaces it, served from a loopback
// server: three replaced files, one new file in a new subfolder, one file the update
// leaves alone. Resets the program folder to the old release as often as a test needs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DirSnapshot.h"
#include "TempTree.h"
#include "install/Journal.h"
#include "tests/support/LoopbackServer.h"

namespace vel::test {

struct ReleaseFile {
  std::string target;  // relative to the program folder
  std::string content;
  unsigned mode;
};

class ReleaseFixture : public ::testing::Test {
 protected:
  ReleaseFixture() {
    const std::string big(200 * 1024, 'd');
    oldFiles = {{"Vellumark", "\x7f" "ELF Vellumark 1.0", 0755},
                {"doc/help.txt", "Hilfe 1.0", 0640},
                {"lib/data.bin", big + "1.0", 0600},
                {"license.txt", "Lizenz, unverändert", 0644}};
    newFiles = {{"Vellumark", "\x7f" "ELF Vellumark 1.4, etwas größer", 0755},
                {"doc/help.txt", "Hilfe 1.4", 0640},
                {"lib/data.bin", big + big + "1.4", 0600},
                {"plugins/extra/export.sh", "#!/bin/sh\necho export\n", 0755}};
    for (std::size_t i = 0; i < newFiles.size(); ++i) {
      const std::string name = "f" + std::to_string(i);
      WriteFile(tree.Srv() + name, newFiles[i].content);
      server.ServeFile("/" + name, tree.Srv() + name);
    }
    MakeOld();
    oldRelease = Snapshot(Prog());
    for (const ReleaseFile& f : newFiles) WriteFile(Prog() + f.target, f.content, f.mode);
    newRelease = Snapshot(Prog());
    MakeOld();
  }

  std::string Prog() const { return tree.Prog(); }
  std::string J() const { return JournalFolder(Prog()); }

  void MakeOld() {
    std::filesystem::remove_all(Prog());
    std::filesystem::create_directories(Prog());
    for (const ReleaseFile& f : oldFiles) WriteFile(Prog() + f.target, f.content, f.mode);
  }

  // url and target of every file the update lists, as the child takes them.
  std::vector<std::string> Listed() const {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < newFiles.size(); ++i) {
      args.push_back(server.Url("/f" + std::to_string(i)));
      args.push_back(Prog() + newFiles[i].target);
    }
    return args;
  }

  std::vector<std::string> RunArgs(long k, const std::string& signal = "KILL") const {
    std::vector<std::string> args{"run", Prog(), std::to_string(k), signal};
    for (const std::string& a : Listed()) args.push_back(a);
    return args;
  }

  static long Ops(const ChildEnd& end) {
    const std::size_t at = end.out.find("ops ");
    return at == std::string::npos ? -1 : std::stol(end.out.substr(at + 4));
  }

  // "old", "new", or "mixed" for anything else.
  std::string Which() const {
    const DirSnapshot now = Snapshot(Prog());
    if (now == oldRelease) return "old";
    if (now == newRelease) return "new";
    return "mixed";
  }

  TempTree tree;
  LoopbackServer server;
  std::vector<ReleaseFile> oldFiles;
  std::vector<ReleaseFile> newFiles;
  DirSnapshot oldRelease;
  DirSnapshot newRelease;
};

}  // namespace vel::test
