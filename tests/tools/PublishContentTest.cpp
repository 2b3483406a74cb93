// update-publish --content-addressed: releases published one after another into one
// folder share the files that did not change (stored once, same URL), the update
// information switches in one write, and --prune --keep N leaves the files of exactly
// the last N releases.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/IniFile.h"
#include "engine/UpdateInformation.h"
#include "tests/support/TempDir.h"
#include "tests/tools/PublishRun.h"
#include "tools/publish/FileDigest.h"

namespace fs = std::filesystem;
using vel::test::CliResult;
using vel::test::ReadFileBytes;
using vel::test::TempDir;
using vel::test::WriteFile;

namespace {

const std::string kBase = "https://cdn.example.com/vm/files";

// target path (as written, with '\') -> download URL, read as the wizard reads them.
std::map<std::string, std::string> Entries(const fs::path& out) {
  // Parsing goes through the engine's own reader, so a published file that it refuses fails the
  // test here with the reader's reason.
  const vel::FileEntries entries =
      vel::ReadUpdateFileEntries(vel::IniFile::Parse(ReadFileBytes(out / "update/update.php")), true);
  EXPECT_TRUE(entries) << entries.reason;
  std::map<std::string, std::string> urls;
  for (const auto& e : entries.files) urls[e.FileName] = e.URL;
  return urls;
}

// Lists regular files at any depth, as '/'-separated names relative to folder. Comparing this
// whole set with an expected one finds leftover files as well as missing ones.
std::set<std::string> StoredNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).generic_string());
  return names;
}

std::string Sha(const fs::path& file) { return vel::publish::DigestOf(file).sha256; }

// Runs the tool with the options first and the release and output folders last. Extra options go
// in before those two, so a test can add switches without disturbing the order.
CliResult PublishInto(const fs::path& release, const fs::path& out, const std::string& version,
                      std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--version", version, "--base-url", kBase, "--content-addressed"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(release.string());
  args.push_back(out.string());
  return vel::test::Publish(args);
}

class PublishContentTest : public ::testing::Test {
 protected:
  // Two releases built so that the counts can be worked out by hand. r1 has four paths but three
  // distinct contents, since config.ini and copy.ini are equal. r2 changes the program, keeps the
  // readme and config.ini, drops copy.ini and adds new.txt. Changing a text here changes the byte
  // totals expected below.
  void SetUp() override {
    WriteFile(tmp / "r1/Vellumark", "program 1.0");
    WriteFile(tmp / "r1/readme.txt", "same readme");
    WriteFile(tmp / "r1/data/config.ini", "[a]\nx=1\n");
    WriteFile(tmp / "r1/data/copy.ini", "[a]\nx=1\n");  // the same bytes under two paths
    WriteFile(tmp / "r2/Vellumark", "program 2.0");
    WriteFile(tmp / "r2/readme.txt", "same readme");
    WriteFile(tmp / "r2/data/config.ini", "[a]\nx=1\n");
    WriteFile(tmp / "r2/data/new.txt", "new in 2");
  }
  // The framework builds a new fixture for each test, so no test sees what another one published.
  TempDir tmp;
};

TEST_F(PublishContentTest, TwoReleasesShareTheUnchangedFiles) {
  const fs::path out = tmp / "published";
  CliResult r = PublishInto(tmp / "r1", out, "1.0.0.0");
  ASSERT_EQ(r.code, 0) << r.err;
  // 11 bytes of program, 11 of readme and 8 of ini file make 30; copy.ini adds nothing, as its
  // bytes are already counted.
  EXPECT_NE(r.out.find("content-addressed: 3 files added (30 bytes), 0 already published"), std::string::npos)
      << r.out;
  const auto first = Entries(out);
  // The URL names the bytes; the target stays the release path.
  EXPECT_EQ(first.at("%VELLUMARK_PATH%readme.txt"), kBase + "/" + Sha(tmp / "r1/readme.txt"));
  EXPECT_EQ(first.at("%VELLUMARK_PATH%data\\config.ini"), first.at("%VELLUMARK_PATH%data\\copy.ini"));

  r = PublishInto(tmp / "r2", out, "2.0.0.0");
  ASSERT_EQ(r.code, 0) << r.err;
  // New are the program (11 bytes) and new.txt (8), together 19. The readme and config.ini are
  // found from the first release.
  EXPECT_NE(r.out.find("content-addressed: 2 files added (19 bytes), 2 already published"), std::string::npos)
      << r.out;
  const auto second = Entries(out);
  // The information describes the second release alone: copy.ini, which only r1 had, is no longer
  // listed.
  EXPECT_EQ(second.size(), 4u);
  EXPECT_EQ(second.at("%VELLUMARK_PATH%readme.txt"), first.at("%VELLUMARK_PATH%readme.txt"));
  EXPECT_EQ(second.at("%VELLUMARK_PATH%data\\config.ini"), first.at("%VELLUMARK_PATH%data\\config.ini"));
  EXPECT_NE(second.at("%VELLUMARK_PATH%Vellumark"), first.at("%VELLUMARK_PATH%Vellumark"));

  // Stored once each: the files of both releases, by hash, and nothing by path.
  std::set<std::string> expected = {"update/update.php", "releases.txt"};
  // Five contents in all, three from r1 and two new ones from r2. copy.ini is left out because its
  // hash is that of config.ini.
  for (const char* f : {"r1/Vellumark", "r1/readme.txt", "r1/data/config.ini", "r2/Vellumark", "r2/data/new.txt"})
    expected.insert("vm/files/" + Sha(tmp / f));
  EXPECT_EQ(StoredNames(out), expected);
  // Follows each URL to its stored file and hashes it again, which shows that the name matches the
  // bytes and not just that the file exists.
  for (const auto& [target, url] : second) {
    const fs::path stored = out / "vm/files" / url.substr(url.rfind('/') + 1);
    EXPECT_EQ(Sha(stored), url.substr(url.rfind('/') + 1)) << target;
  }
  EXPECT_EQ(ReadFileBytes(out / "releases.txt").substr(0, 8), "1.0.0.0 ");
  EXPECT_NE(ReadFileBytes(out / "releases.txt").find("\n2.0.0.0 "), std::string::npos);
}

TEST_F(PublishContentTest, PruneKeepsExactlyTheFilesOfTheLastReleases) {
  const fs::path out = tmp / "published";
  ASSERT_EQ(PublishInto(tmp / "r1", out, "1.0.0.0").code, 0);
  const CliResult r = PublishInto(tmp / "r2", out, "2.0.0.0", {"--prune", "--keep", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Only "program 1.0" goes: the other two contents of r1 are still named by r2.
  EXPECT_NE(r.out.find("pruned: 1 files no release of the last 1 names"), std::string::npos) << r.out;
  std::set<std::string> expected = {"update/update.php", "releases.txt"};
  // The expected files are derived from the published information itself, so every URL in it must
  // still have its file after pruning.
  for (const auto& [target, url] : Entries(out)) expected.insert("vm/files/" + url.substr(url.rfind('/') + 1));
  EXPECT_EQ(StoredNames(out), expected);
  EXPECT_EQ(ReadFileBytes(out / "releases.txt").rfind("2.0.0.0 ", 0), 0u);

  // Keeping two: the third release prunes nothing of the second's, all of the first's.
  WriteFile(tmp / "r3/Vellumark", "program 3.0");
  ASSERT_EQ(PublishInto(tmp / "r3", out, "3.0.0.0", {"--prune", "--keep", "2"}).code, 0);
  // Only r2 has new.txt, so r3 does not keep it alive. It survives because r2 is one of the two
  // releases kept.
  EXPECT_TRUE(fs::exists(out / "vm/files" / Sha(tmp / "r2/data/new.txt")));
  EXPECT_TRUE(fs::exists(out / "vm/files" / Sha(tmp / "r3/Vellumark")));
  EXPECT_EQ(Entries(out).size(), 1u);
}

// A name that holds other bytes, or a link, is not taken for the file: it is replaced,
// and what a link pointed at is left alone.
TEST_F(PublishContentTest, ReplacesWhatIsNotTheFileUnderItsName) {
  const fs::path out = tmp / "published";
  ASSERT_EQ(PublishInto(tmp / "r1", out, "1.0.0.0").code, 0);
  const fs::path readme = out / "vm/files" / Sha(tmp / "r1/readme.txt");
  const fs::path config = out / "vm/files" / Sha(tmp / "r1/data/config.ini");
  WriteFile(tmp / "outside.txt", "not theirs");
  fs::remove(readme);
  // The link takes the exact name under which the readme is stored, so a check that merely asks
  // whether the name exists would be satisfied. The stored file had to be removed first, as a link
  // cannot be created over an existing name.
  fs::create_symlink(tmp / "outside.txt", readme);
  // Same length as the right content, 8 bytes, so comparing sizes would not notice the change; the
  // bytes have to be looked at.
  WriteFile(config, "[a]\nx=2\n");
  const CliResult r = PublishInto(tmp / "r2", out, "2.0.0.0");
  ASSERT_EQ(r.code, 0) << r.err;
  // All four files of r2 count as added: the program and new.txt are new, and the readme and
  // config.ini had to be stored again.
  EXPECT_NE(r.out.find("content-addressed: 4 files added"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::is_symlink(readme));
  EXPECT_EQ(ReadFileBytes(readme), "same readme");
  EXPECT_EQ(ReadFileBytes(config), "[a]\nx=1\n");
  // Had the tool written through the link, this file would now hold the readme.
  EXPECT_EQ(ReadFileBytes(tmp / "outside.txt"), "not theirs");
}

// Patches and compressed copies are stored by their hash too, listed under that URL, and
// kept by pruning as long as their release is.
TEST_F(PublishContentTest, PatchesAndCompressedFilesAreAddressedByTheirHash) {
  const fs::path out = tmp / "published";
  std::string big;
  // About 91 KB that repeat every 50 lines, so the text compresses well. The second release only
  // appends one line, so a patch against the first is small too. Both give the tool a reason to
  // offer the smaller forms.
  for (int i = 0; i < 4000; ++i) big += "line " + std::to_string(i % 50) + " of the program\n";
  WriteFile(tmp / "r1/Vellumark", big);
  WriteFile(tmp / "r2/Vellumark", big + "one more line\n");
  ASSERT_EQ(PublishInto(tmp / "r1", out, "1.0.0.0").code, 0);
  // The patch base is read from the release folder r1, not from the published store, so pruning
  // down to one release can go together with patching from the one before.
  const CliResult r = PublishInto(tmp / "r2", out, "2.0.0.0",
                                  {"--patch-from", (tmp / "r1").string(), "--compress", "--prune", "--keep", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  const vel::FileEntries entries =
      vel::ReadUpdateFileEntries(vel::IniFile::Parse(ReadFileBytes(out / "update/update.php")), true);
  ASSERT_TRUE(entries) << entries.reason;
  std::size_t patches = 0;
  std::set<std::string> expected = {"update/update.php", "releases.txt"};
  for (const auto& entry : entries.files) {
    // Collects what the information names, full files here and patches below. The comparison at
    // the end then fails both for a file that pruning should have removed and for one it should
    // have kept.
    expected.insert("vm/files/" + entry.Sha256);
    for (const auto& patch : entry.Patches) {
      ++patches;
      // Checks the three places that must agree: the URL, the listed hash and the stored bytes.
      EXPECT_EQ(patch.URL, kBase + "/" + patch.Sha256);
      EXPECT_EQ(Sha(out / "vm/files" / patch.Sha256), patch.Sha256);
      expected.insert("vm/files/" + patch.Sha256);
    }
  }
  EXPECT_GE(patches, 2u);  // the program's patch and at least its compressed copy
  EXPECT_EQ(StoredNames(out), expected);
}

TEST_F(PublishContentTest, RefusesWhatWouldMixOrLoseFiles) {
  const fs::path plain = tmp / "plain";
  ASSERT_EQ(vel::test::Publish({"--version", "1.0.0.0", (tmp / "r1").string(), plain.string()}).code, 0);
  // A release list whose second field is no hash. It makes the folder look content-addressed, so
  // the refusal has to come from reading the list.
  WriteFile(tmp / "planted/releases.txt", "1.0.0.0 not-a-hash\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string error;
  };
  const std::string r2 = (tmp / "r2").string();
  // The first two cases are refused for what the output folder already holds and exit with 1. The
  // other three are refused for the options alone and exit with 2.
  const Case cases[] = {
      {{"--version", "2.0.0.0", "--content-addressed", r2, plain.string()}, 1,
       "is neither empty nor published with --content-addressed"},
      {{"--version", "2.0.0.0", "--content-addressed", r2, (tmp / "planted").string()}, 1, "which is no SHA-256"},
      {{"--version", "2.0.0.0", "--prune", "--keep", "1", r2, (tmp / "x").string()}, 2,
       "--prune works only with --content-addressed"},
      {{"--version", "2.0.0.0", "--content-addressed", "--prune", r2, (tmp / "x").string()}, 2,
       "give --prune and --keep N together"},
      {{"--version", "2.0.0.0", "--content-addressed", "--prune", "--keep", "0", r2, (tmp / "x").string()}, 2,
       "--keep needs a number of releases from 1 to 9999"},
  };
  for (const Case& c : cases) {
    const CliResult r = vel::test::Publish(c.args);
    EXPECT_EQ(r.code, c.code) << c.error << "\n" << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // A refusal must come before anything is written: the folder named on the faulty command lines
  // was not even created, and the plain one gained no release list.
  EXPECT_FALSE(fs::exists(tmp / "x"));
  EXPECT_FALSE(fs::exists(plain / "releases.txt"));
}

}  // namespace
