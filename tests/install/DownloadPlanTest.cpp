// What the plan makes of each entry from the installed file it finds: nothing to do, the
// smallest patch that applies, the compressed whole file, or the whole file; which
// installed files it reads at all; and the byte sums the offer shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DirSnapshot.h"
#include "TempTree.h"
#include "engine/crypto/Sha256.h"
#include "install/DownloadPlan.h"
#include "platform/fake/FakePlatform.h"

namespace vel::test {
namespace {

using Way = PlannedFile::Way;

const std::string kNew = "Vellumark 1.4, die neue Fassung der Datei";
const std::string kOld = "Vellumark 1.0, die alte Fassung";
const std::string kOther(64, 'e');  // the hash of a release nobody has installed

std::string H(const std::string& s) { return Sha256::Hex(s); }

rUpdatePatch P(const std::string& base, std::uint64_t size) {
  return {"http://x/p" + std::to_string(size), base, size, std::string(64, 'a')};
}

struct Case {
  const char* name;
  // What stands at the target: "new", "old", "missing", "link" (to a file holding the
  // new content), "other-size" (the new content and more)
  std::string installed;
  std::vector<rUpdatePatch> patches;
  bool listed = true;  // the entry lists size and hash
  Way way;
  std::size_t patch = 0;
  bool read;
};

class DownloadPlanTest : public ::testing::Test {
 protected:
  std::string Place(const std::string& installed) {
    const std::string target = tree.Prog() + "datei";
    std::filesystem::remove(target);
    if (installed == "new") WriteFile(target, kNew, 0644);
    if (installed == "old") WriteFile(target, kOld, 0644);
    if (installed == "other-size") WriteFile(target, kNew + "!", 0644);
    if (installed == "link") {
      WriteFile(tree.Root() + "woanders", kNew, 0644);
      std::filesystem::create_symlink(tree.Root() + "woanders", target);
    }
    return target;
  }

  TempTree tree;
  FakePlatform fake;
  ScopedPlatform scoped{fake};
};

TEST_F(DownloadPlanTest, EachEntryGetsTheCheapestWayItsInstalledFileAllows) {
  const std::vector<Case> cases = {
      {"unchanged", "new", {}, true, Way::Unchanged, 0, true},
      {"unchanged beats any patch", "new", {P(H(kNew), 5), P("", 9)}, true, Way::Unchanged, 0, true},
      {"patch for the installed file", "old", {P(H(kOld), 20)}, true, Way::Patch, 0, true},
      {"smallest of those that apply",
       "old",
       {P(H(kOld), 30), P(kOther, 3), P(H(kOld), 12), P("", 8)},
       true, Way::Patch, 2, true},
      {"no base matches: compressed", "old", {P(kOther, 3), P("", 25)}, true, Way::Patch, 1, true},
      {"no base matches, nothing compressed", "old", {P(kOther, 3)}, true, Way::Full, 0, true},
      {"no patches, other size: not read", "old", {}, true, Way::Full, 0, false},
      {"same size, other content", "other-size", {}, true, Way::Full, 0, false},
      {"target missing: compressed", "missing", {P(H(kOld), 2), P("", 30)}, true, Way::Patch, 1, false},
      {"target missing, no compressed", "missing", {P(H(kOld), 2)}, true, Way::Full, 0, false},
      {"link is never read", "link", {P(H(kNew), 2), P("", 30)}, true, Way::Patch, 1, false},
      {"link with the new content stays Full", "link", {}, true, Way::Full, 0, false},
      {"patch no smaller than the file", "old", {P(H(kOld), kNew.size())}, true, Way::Full, 0, true},
      {"entry without size and hash", "new", {}, false, Way::Full, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Place(c.installed);
    TUpdateFiles files(1);
    files[0].FileName = target;
    files[0].URL = "http://x/datei";
    files[0].Patches = c.patches;
    if (c.listed) {
      files[0].Size = kNew.size();
      files[0].Sha256 = H(kNew);
    }
    std::vector<std::size_t> read;
    const DownloadPlan plan = PlanDownloads(files, {target}, [&](std::size_t i) {
      read.push_back(i);
      return true;
    });
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].way, c.way);
    if (c.way == Way::Patch) EXPECT_EQ(plan.files[0].patch, c.patch);
    EXPECT_EQ(read.size(), c.read ? 1u : 0u);
    if (c.installed == "new" && c.listed) EXPECT_EQ(plan.files[0].installedSha256, H(kNew));
    if (c.installed == "old" && c.read) EXPECT_EQ(plan.files[0].installedSha256, H(kOld));
    if (!c.read) EXPECT_EQ(plan.files[0].installedSha256, "");
    EXPECT_EQ(plan.unchanged, c.way == Way::Unchanged ? 1u : 0u);
    if (c.listed) {
      const std::uint64_t travel = c.way == Way::Unchanged ? 0
                                   : c.way == Way::Patch   ? c.patches[c.patch].Size
                                                           : kNew.size();
      EXPECT_EQ(plan.travel, travel);
      EXPECT_EQ(plan.full, kNew.size());
    }
  }
}

TEST_F(DownloadPlanTest, SumsCoverEveryEntryAndAnUnlistedSizeMakesThemUnknown) {
  WriteFile(tree.Prog() + "a", kNew, 0644);
  WriteFile(tree.Prog() + "b", kOld, 0644);
  TUpdateFiles files(3);
  for (std::size_t i = 0; i < files.size(); ++i) files[i].URL = "http://x/" + std::to_string(i);
  files[0].Size = kNew.size();
  files[0].Sha256 = H(kNew);  // unchanged
  files[1].Size = 1000;
  files[1].Sha256 = std::string(64, 'b');
  files[1].Patches = {P(H(kOld), 40)};  // patched
  files[2].Size = 500;
  files[2].Sha256 = std::string(64, 'c');  // whole
  const std::vector<std::string> targets{tree.Prog() + "a", tree.Prog() + "b", tree.Prog() + "c"};

  DownloadPlan plan = PlanDownloads(files, targets);
  EXPECT_EQ(plan.unchanged, 1u);
  EXPECT_EQ(plan.travel, 40u + 500u);
  EXPECT_EQ(plan.full, kNew.size() + 1000u + 500u);

  files[2].Size.reset();
  files[2].Sha256.clear();
  plan = PlanDownloads(files, targets);
  EXPECT_EQ(plan.travel, std::nullopt);
  EXPECT_EQ(plan.full, std::nullopt);
  EXPECT_EQ(plan.unchanged, 1u);
}

// A "" target is not to be read; giving up stops the reading, and what was not read
// stays a whole download.
TEST_F(DownloadPlanTest, AnEmptyTargetIsNotReadAndGivingUpLeavesTheRestWhole) {
  TUpdateFiles files(3);
  std::vector<std::string> targets;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string target = tree.Prog() + std::to_string(i);
    WriteFile(target, kNew, 0644);
    files[i].FileName = target;
    files[i].Size = kNew.size();
    files[i].Sha256 = H(kNew);
    targets.push_back(target);
  }
  targets[0].clear();
  std::vector<std::size_t> read;
  const DownloadPlan plan = PlanDownloads(files, targets, [&](std::size_t i) {
    read.push_back(i);
    return i < 2;  // gives up before entry 2
  });
  EXPECT_EQ(read, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(plan.files[0].way, Way::Full);
  EXPECT_EQ(plan.files[1].way, Way::Unchanged);
  EXPECT_EQ(plan.files[2].way, Way::Full);
  EXPECT_EQ(plan.unchanged, 1u);
}

// Large installed files are read two at a time; what the plan makes of each is the same,
// every file is asked for in list order before it is read, a file that cannot be read
// stays a whole download, and giving up still leaves the rest whole.
TEST_F(DownloadPlanTest, LargeFilesReadSideBySideGiveEachEntryItsOwnResult) {
  const auto big = [](char c, std::size_t extra) { return std::string((1u << 20) + extra, c); };
  const std::string fresh = big('n', 0);
  const std::string older = big('o', 0);
  TUpdateFiles files;
  std::vector<std::string> targets;
  std::vector<std::string> installed;
  std::vector<Way> want;
  for (int i = 0; i < 9; ++i) {
    rUpdateFiles& file = files.emplace_back();
    const std::string target = tree.Prog() + "gross-" + std::to_string(i);
    file.FileName = target;
    file.Size = fresh.size();
    file.Sha256 = H(fresh);
    switch (i % 3) {
      case 0:  // already the new file
        installed.push_back(fresh);
        want.push_back(Way::Unchanged);
        break;
      case 1:  // the base of a patch
        installed.push_back(older);
        file.Patches = {P(H(older), 100)};
        want.push_back(Way::Patch);
        break;
      default:  // same size, other content
        installed.push_back(big('x', 0));
        want.push_back(Way::Full);
    }
    WriteFile(target, installed.back(), 0644);
    targets.push_back(target);
  }
  fake.FailOn(FakeOp::ReadInPieces, targets[3], 1);  // was the new file: now unreadable
  want[3] = Way::Full;

  std::vector<std::size_t> asked;
  DownloadPlan plan = PlanDownloads(files, targets, [&](std::size_t i) {
    asked.push_back(i);
    return true;
  });
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(plan.files[i].way, want[i]) << i;
    EXPECT_EQ(plan.files[i].installedSha256, i == 3 ? "" : H(installed[i])) << i;
  }
  EXPECT_EQ(fake.Calls(FakeOp::ReadInPieces), 9);

  // Giving up at entry 5 (entry 3 reads again): what was handed over before is still
  // waited for; 5 and the rest are whole downloads.
  plan = PlanDownloads(files, targets, [&](std::size_t i) { return i < 5; });
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Way way = i == 3 ? Way::Unchanged : i >= 5 ? Way::Full : want[i];
    EXPECT_EQ(plan.files[i].way, way) << i;
    EXPECT_EQ(plan.files[i].installedSha256, i >= 5 ? "" : H(installed[i])) << i;
  }
}

}  // namespace
}  // namespace vel::test
