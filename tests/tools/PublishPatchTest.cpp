// update-publish --patch-from and --compress: which files get patches and compressed
// copies, that each listed download is the file it claims to be and decodes to the
// release's file, that the section is signed and leaves what older wizards read as it
// was, and that bad base folders stop the run before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "engine/IniFile.h"
#include "engine/Signature.h"
#include "engine/UpdateInformation.h"
#include "engine/crypto/Sha256.h"
#include "engine/delta/ZstdPatch.h"
#include "tests/support/MinisignTool.h"
#include "tests/support/TempDir.h"
#include "tests/tools/PublishRun.h"

namespace fs = std::filesystem;
using vel::test::CliResult;
using vel::test::Publish;
using vel::test::ReadFileBytes;
using vel::test::TempDir;
using vel::test::WriteFile;

namespace {

// The path of this URL comes back below the output folder, which is why the tests look for the
// downloads in out/vm/files.
const std::string kBase = "http://updates.test/vm/files";

// Hashes the bytes read back from disk or held by the test, so that a listed hash is compared with
// the content and not with other output of the run.
std::string HashOf(const std::string& bytes) {
  vel::Sha256 hash;
  hash.Update(bytes);
  return hash.FinishHex();
}

// Program-like bytes: random, so that only a patch (not compression) makes them small.
std::string RandomBytes(std::size_t size, unsigned seed) {
  // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every
  // run and platform.
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// The same bytes with a few places changed, as a new build of a program differs.
std::string Changed(std::string bytes, unsigned seed) {
  // bytes was taken by value, so the caller keeps the old build to compare with or to patch from.
  std::mt19937 rng(seed);
  for (int i = 0; i < 8; ++i) {
    // Eight places of 64 bytes change at most 512 bytes. Subtracting 64 keeps at + j inside the
    // string, and it requires more than 64 bytes: with exactly 64 the modulus would be zero.
    const std::size_t at = rng() % (bytes.size() - 64);
    for (std::size_t j = 0; j < 64; ++j) bytes[at + j] = static_cast<char>(rng());
  }
  return bytes;
}

// size must be the exact length of the expected file, since the output buffer is made before
// decoding. An empty base decodes a compressed copy.
std::string Decode(const std::string& base, const std::string& patch, std::uint64_t size) {
  std::string out(size, '\0');
  const vel::PatchOutcome applied = vel::ApplyZstdPatch(base, patch, out.data(), out.size());
  // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
  // functions.
  EXPECT_TRUE(applied) << applied.reason;
  return out;
}

vel::FileEntries Read(const std::string& text, bool isSigned) {
  return vel::ReadUpdateFileEntries(vel::IniFile::Parse(text), isSigned);
}

// The part of the file that wizards before the section read: everything up to it.
std::string BeforePatches(const std::string& text) { return text.substr(0, text.find("[UpdatePatches]\n")); }

// The two releases cover each situation once: Vellumark is changed, license.txt is the same,
// gone.txt exists only in the old one and data/manual.txt only in the new one.
class PublishPatchTest : public ::testing::Test {
 protected:
  TempDir tmp;
  const std::string program = RandomBytes(96 * 1024, 1);
  // Built from program, so it has to stay declared after it: members are initialised in the order
  // of their declaration.
  const std::string program2 = Changed(program, 2);
  const std::string manual = std::string(40 * 1024, 'm');  // compresses well

  void SetUp() override {
    WriteFile(tmp / "old/Vellumark", program);
    WriteFile(tmp / "old/license.txt", "unchanged licence text\n");
    WriteFile(tmp / "old/gone.txt", "only in the old release");
    WriteFile(tmp / "new/Vellumark", program2);
    WriteFile(tmp / "new/license.txt", "unchanged licence text\n");
    WriteFile(tmp / "new/data/manual.txt", manual);
  }
  // more comes after the fixed options, and a second --base-url in it takes the place of kBase;
  // the test with the long URL depends on that. out selects the output folder, so one test can
  // publish twice.
  CliResult Run(std::vector<std::string> more, const std::string& out = "out") {
    std::vector<std::string> args = {"--version", "1.4.0.2", "--base-url", kBase, "--patch-level", "3"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back((tmp / "new").string());
    args.push_back((tmp / out).string());
    return Publish(args);
  }
  std::string Info(const std::string& out = "out") { return ReadFileBytes(tmp / (out + "/update/update.php")); }
  // Returns a reference into entries, so the caller must keep that object in a variable. Files in
  // folders are looked up with a backslash, as in "data\\manual.txt".
  const vel::rUpdateFiles& Entry(const vel::FileEntries& entries, const std::string& name) {
    for (const vel::rUpdateFiles& f : entries.files)
      if (f.FileName == "%VELLUMARK_PATH%" + name) return f;
    // There is no entry to refer to, so the lookup throws, which GoogleTest reports as a failure
    // of the test.
    throw std::runtime_error("no entry for " + name);
  }
};

TEST_F(PublishPatchTest, OnlyTheChangedFileGetsAPatchThatRebuildsIt) {
  const CliResult r = Run({"--patch-from", (tmp / "old").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const std::string oldHash = HashOf(program);
  // A patch is named after the file and the first 16 hex digits of the old content's hash, which
  // keeps patches from different old builds apart.
  const std::string name = "patches/Vellumark." + oldHash.substr(0, 16) + ".zst";
  const std::string patch = ReadFileBytes(tmp / ("out/vm/files/" + name));
  // The limit is 98304 / 10 = 9830 bytes, while the two builds differ in 512 bytes at most.
  EXPECT_LT(patch.size(), program2.size() / 10) << "a few changed places cost a few bytes";
  // Compares everything from the heading to the end of the text, so this is the only entry and
  // nothing follows it. Its fields are the URL, the old file's hash, the patch's size and the
  // patch's hash.
  EXPECT_EQ(Info().substr(Info().find("[UpdatePatches]")),
            "[UpdatePatches]\n1=" + kBase + "/" + name + ";" + oldHash + ";" + std::to_string(patch.size()) +
                ";" + HashOf(patch) + "\n");

  const vel::FileEntries read = Read(Info(), false);
  ASSERT_TRUE(read) << read.reason;
  ASSERT_EQ(read.files.size(), 3u);
  // license.txt did not change and manual.txt has no older content, so neither may have a patch.
  for (const vel::rUpdateFiles& f : read.files)
    EXPECT_EQ(f.Patches.size(), f.FileName == "%VELLUMARK_PATH%Vellumark" ? 1u : 0u) << f.FileName;
  const vel::rUpdatePatch& p = Entry(read, "Vellumark").Patches.at(0);
  EXPECT_EQ(p.URL, kBase + "/" + name);
  EXPECT_EQ(p.Base, oldHash);
  EXPECT_EQ(p.Size, patch.size());
  EXPECT_EQ(p.Sha256, HashOf(patch));
  // The decisive check: the old program and the published patch together give the new program byte
  // for byte.
  EXPECT_EQ(Decode(program, patch, program2.size()), program2);

  // The plain files are published as without patches.
  EXPECT_EQ(ReadFileBytes(tmp / "out/vm/files/Vellumark"), program2);
  EXPECT_EQ(ReadFileBytes(tmp / "out/vm/files/data/manual.txt"), manual);
  // --compress was not given, so even a file that compresses well gets no copy.
  EXPECT_FALSE(fs::exists(tmp / "out/vm/files/data/manual.txt.zst"));
  EXPECT_NE(r.out.find("  patches: 1, " + std::to_string(patch.size()) + " bytes for " +
                       std::to_string(program2.size()) + " bytes of full files\n"),
            std::string::npos)
      << r.out;
}

TEST_F(PublishPatchTest, OlderWizardsReadTheSameAnswerAsWithoutPatches) {
  // The same release is published twice, here without patches or compressed copies, into a folder
  // of its own.
  ASSERT_EQ(Run({}, "plain").code, 0);
  const CliResult r = Run({"--patch-from", (tmp / "old").string(), "--compress"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Without the section BeforePatches returns the whole text and this would pass as well, so the
  // next line demands that the two texts differ.
  EXPECT_EQ(BeforePatches(Info()), Info("plain"));
  EXPECT_NE(Info(), Info("plain"));

  const vel::FileEntries plain = Read(Info("plain"), false);
  const vel::FileEntries patched = Read(Info(), false);
  ASSERT_TRUE(plain && patched) << plain.reason << patched.reason;
  ASSERT_EQ(plain.files.size(), patched.files.size());
  // Goes by position as well, so the order of the files must not change either.
  for (std::size_t i = 0; i < plain.files.size(); ++i) {
    EXPECT_EQ(plain.files[i].URL, patched.files[i].URL);
    EXPECT_EQ(plain.files[i].FileName, patched.files[i].FileName);
    EXPECT_EQ(plain.files[i].Sha256, patched.files[i].Sha256);
    EXPECT_EQ(plain.files[i].Size, patched.files[i].Size);
  }
}

TEST_F(PublishPatchTest, CompressedCopiesDecodeToTheFileAndAreListedWithoutABase) {
  const CliResult r = Run({"--compress"});
  ASSERT_EQ(r.code, 0) << r.err;
  const vel::FileEntries read = Read(Info(), false);
  ASSERT_TRUE(read) << read.reason;

  // Text compresses: listed with an empty base. Random program bytes and a short
  // licence do not get below 90 %: no copy, no listing.
  const std::string packed = ReadFileBytes(tmp / "out/vm/files/data/manual.txt.zst");
  // The manual is one letter repeated 40960 times, so its copy must stay below 2048 bytes.
  EXPECT_LT(packed.size(), manual.size() / 20);
  const std::vector<vel::rUpdatePatch>& listed = Entry(read, "data\\manual.txt").Patches;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].URL, kBase + "/data/manual.txt.zst");
  // The empty base marks a download that can be decoded without any older file; a patch carries
  // the old file's hash here.
  EXPECT_EQ(listed[0].Base, "");
  EXPECT_EQ(listed[0].Size, packed.size());
  EXPECT_EQ(listed[0].Sha256, HashOf(packed));
  EXPECT_EQ(Decode("", packed, manual.size()), manual);
  EXPECT_TRUE(Entry(read, "Vellumark").Patches.empty());
  EXPECT_TRUE(Entry(read, "license.txt").Patches.empty());
  // What is not listed must not lie in the output folder either.
  EXPECT_FALSE(fs::exists(tmp / "out/vm/files/Vellumark.zst"));
  EXPECT_FALSE(fs::exists(tmp / "out/vm/files/license.txt.zst"));
  EXPECT_EQ(ReadFileBytes(tmp / "out/vm/files/data/manual.txt"), manual) << "the plain file stays";
  EXPECT_NE(r.out.find("  compressed: 1 files, " + std::to_string(packed.size()) + " bytes for " +
                       std::to_string(manual.size()) + " bytes\n"),
            std::string::npos)
      << r.out;
}

TEST_F(PublishPatchTest, OnePatchPerDistinctOlderContentMostRecentFirst) {
  // 1.2 and 1.3 hold the same older build; 1.1 another; 1.0's is empty (nothing to
  // patch from); 0.9 holds the new build already (the wizard finds it unchanged).
  const std::string build11 = Changed(program, 11);
  // Same content as r13, so the two folders together account for one patch.
  WriteFile(tmp / "r13/Vellumark", program);
  WriteFile(tmp / "r12/Vellumark", program);
  WriteFile(tmp / "r11/Vellumark", build11);
  WriteFile(tmp / "r10/Vellumark", "");
  WriteFile(tmp / "r09/Vellumark", program2);
  std::vector<std::string> args;
  // The order on the command line is the order of age, the most recent release first.
  for (const char* r : {"r13", "r12", "r11", "r10", "r09"}) {
    args.push_back("--patch-from");
    args.push_back((tmp / r).string());
  }
  const CliResult r = Run(args);
  ASSERT_EQ(r.code, 0) << r.err;
  const vel::FileEntries read = Read(Info(), false);
  ASSERT_TRUE(read) << read.reason;
  const std::vector<vel::rUpdatePatch>& patches = Entry(read, "Vellumark").Patches;
  // Five folders, two patches: one shared by r13 and r12, and one for r11.
  ASSERT_EQ(patches.size(), 2u);
  // The order matters, not just the set: the patch from the more recent build must be listed
  // first.
  EXPECT_EQ(patches[0].Base, HashOf(program));
  EXPECT_EQ(patches[1].Base, HashOf(build11));
  // Its name comes from the hash of r11's content; the release folder's name does not appear in
  // it.
  const std::string second = ReadFileBytes(tmp / ("out/vm/files/patches/Vellumark." +
                                                  HashOf(build11).substr(0, 16) + ".zst"));
  EXPECT_EQ(Decode(build11, second, program2.size()), program2);
}

TEST_F(PublishPatchTest, APatchThatSavesLittleIsNotListed) {
  // Everything rewritten: the patch is as large as the file.
  WriteFile(tmp / "old/Vellumark", RandomBytes(program.size(), 99));
  const CliResult r = Run({"--patch-from", (tmp / "old").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // With its only entry dropped, the heading is left out too.
  EXPECT_EQ(Info().find("[UpdatePatches]"), std::string::npos) << Info();
  // Nor is an empty folder left behind.
  EXPECT_FALSE(fs::exists(tmp / "out/vm/files/patches"));
}

TEST_F(PublishPatchTest, TheOldestPatchesGiveWayWhenTheLineWouldBeTooLong) {
  // A long base URL: each group takes about 475 characters, so four fit into 2047.
  const std::string segment(69, 'p');
  const std::string longPath = segment + "/" + segment + "/" + segment + "/" + segment;  // 279 characters
  // 20 + 279 = 299 characters before the patch's own path begins. Four groups of about 475 come to
  // 1900, while a fifth would make 2375 and pass the limit.
  const std::string longBase = "http://updates.test/" + longPath;
  std::vector<std::string> args = {"--base-url", longBase};
  std::vector<std::string> bases;
  for (unsigned i = 0; i < 7; ++i) {
    const std::string folder = "r" + std::to_string(i);
    // A different seed each time gives seven different contents; equal ones would share a patch
    // and spoil the count.
    bases.push_back(Changed(program, 100 + i));
    WriteFile(tmp / (folder + "/Vellumark"), bases.back());
    args.push_back("--patch-from");
    args.push_back((tmp / folder).string());
  }
  const CliResult r = Run(args);
  ASSERT_EQ(r.code, 0) << r.err;
  // Seven patches were possible and four fit, so three are reported. It is a warning only: the
  // exit code above is still 0.
  EXPECT_NE(r.err.find("update-publish: warning: 'Vellumark': 3 patch(es) of the oldest releases left out"),
            std::string::npos)
      << r.err;
  const vel::FileEntries read = Read(Info(), false);
  ASSERT_TRUE(read) << read.reason;
  const std::vector<vel::rUpdatePatch>& patches = Entry(read, "Vellumark").Patches;
  ASSERT_EQ(patches.size(), 4u);
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const bool kept = i < 4;
    // patches has just four elements, so it may be indexed only for the kept ones.
    if (kept) {
      EXPECT_EQ(patches[i].Base, HashOf(bases[i]));
    }
    // Kept patches exist as files and dropped ones do not. The path of the long URL is the folder
    // below out.
    EXPECT_EQ(fs::exists(tmp / ("out/" + longPath + "/patches/Vellumark." +
                                HashOf(bases[i]).substr(0, 16) + ".zst")),
              kept)
        << i;
  }
  // The text now starts with the heading, whose own line feed is at position 15. The search on the
  // next line starts at 16 to find the one that ends the entry.
  const std::string line = Info().substr(Info().find("[UpdatePatches]\n1="));
  // Taking off the 18 characters of the heading and "1=" leaves the length of the value alone.
  EXPECT_LE(line.find('\n', 16) - std::string("[UpdatePatches]\n1=").size(), 2047u);
}

TEST_F(PublishPatchTest, TheSignatureCoversTheSectionAndMinisignAcceptsIt) {
  // The keys come from the minisign tool, so this also shows that --sign takes a secret key which
  // this program did not make.
  const vel::test::MinisignKeys keys = vel::test::MinisignKeyPair(tmp, "k");
  const CliResult r = Run({"--patch-from", (tmp / "old").string(), "--compress", "--sign", keys.secretKeyFile,
                           "--expires", "2099-01-01"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string info = Info();
  const vel::SignatureSection s = vel::SplitSignatureSection(info);
  ASSERT_TRUE(s.present && s) << s.reason;
  EXPECT_NE(std::string(s.signedPart).find("\n[UpdatePatches]\n1="), std::string::npos) << info;
  // minisign checks a plain file against a separate signature file of four lines: untrusted
  // comment, signature, trusted comment and global signature. The published section holds these
  // parts separately, so the file is put together here.
  WriteFile(tmp / "signed-part", std::string(s.signedPart));
  WriteFile(tmp / "signed-part.minisig", "untrusted comment: " + s.untrustedComment + "\n" + s.signatureLine +
                                             "\ntrusted comment: " + s.trustedComment + "\n" +
                                             s.globalSignatureLine + "\n");
  std::string said;
  // A second opinion from another program; the --verify run at the end is the tool checking its
  // own work.
  EXPECT_TRUE(vel::test::MinisignVerify(keys.publicKeyFile, (tmp / "signed-part").string(),
                                        (tmp / "signed-part.minisig").string(), &said))
      << said;

  // Read as the wizard reads signed information.
  const vel::FileEntries read = Read(std::string(s.signedPart), true);
  ASSERT_TRUE(read) << read.reason;
  EXPECT_EQ(Entry(read, "Vellumark").Patches.size(), 1u);
  EXPECT_EQ(Entry(read, "data\\manual.txt").Patches.size(), 1u);
  const CliResult v = Publish({"--verify", keys.publicKeyFile, (tmp / "out").string()});
  EXPECT_EQ(v.code, 0) << v.err << v.out;
}

// --- what is refused, before anything is written ------------------------------------

struct RefusedCase {
  std::string name;
  std::function<std::vector<std::string>(const TempDir&)> args;
  // 1 when a value or folder is refused, 2 when the option itself cannot be read.
  int code;
  std::string message;
};

class PublishPatchRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PublishPatchRefusedTest, SaysWhyAndWritesNothing) {
  TempDir tmp;
  // Both releases are valid as they stand, so each refusal stems from what the row adds.
  WriteFile(tmp / "new/Vellumark", "new");
  WriteFile(tmp / "old/Vellumark", "old");
  WriteFile(tmp / "old/data/x.txt", "x");
  std::vector<std::string> args = {"--version", "1.4.0.2"};
  // This call also carries out the row's own preparation, so it has to happen before Publish.
  for (const std::string& a : GetParam().args(tmp)) args.push_back(a);
  args.push_back((tmp / "new").string());
  args.push_back((tmp / "out").string());
  const CliResult r = Publish(args);
  EXPECT_EQ(r.code, GetParam().code);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  // The output folder itself must be absent, not merely empty.
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

std::vector<std::string> From(const fs::path& folder) { return {"--patch-from", folder.string()}; }

// The two rows about levels differ in their exit code: 0 is read as a number and then found out of
// range, which gives 1, while -3 is not accepted as a number at all, which gives 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublishPatchRefusedTest,
    ::testing::Values(
        RefusedCase{"missing", [](const TempDir& t) { return From(t / "nowhere"); }, 1, "nowhere' does not exist"},
        RefusedCase{"a_file", [](const TempDir& t) { return From(t / "old/Vellumark"); }, 1,
                    "Vellumark' is not a folder"},
        RefusedCase{"the_folder_a_link",
                    [](const TempDir& t) {
                      // The link leads to a usable release, so the link alone is the reason for
                      // the refusal.
                      fs::create_directory_symlink(t / "old", t / "old-link");
                      return From(t / "old-link");
                    },
                    1, "old-link' is a symbolic link; give the folder itself"},
        RefusedCase{"a_pipe_inside",
                    [](const TempDir& t) {
                      // Checked because without the pipe the folder would be a good base and the
                      // row would fail for a misleading reason.
                      EXPECT_EQ(::mkfifo((t / "old/fifo").c_str(), 0600), 0);
                      return From(t / "old");
                    },
                    1, "fifo: is not a regular file"},
        RefusedCase{"a_published_folder",
                    [](const TempDir& t) {
                      // This one file makes the old release look like the output of an earlier
                      // run.
                      WriteFile(t / "old/update/update.php", "[General]\n");
                      return From(t / "old");
                    },
                    1, "is a published folder (it holds update/update.php); give the release folder"},
        RefusedCase{"level_zero", [](const TempDir&) { return std::vector<std::string>{"--compress", "--patch-level", "0"}; },
                    1, "--patch-level 0 is not a zstd level from 1 to 22"},
        RefusedCase{"level_not_a_number",
                    [](const TempDir&) { return std::vector<std::string>{"--compress", "--patch-level", "-3"}; }, 2,
                    "--patch-level needs a number from 1 to 22"},
        RefusedCase{"compress_with_a_value",
                    [](const TempDir&) { return std::vector<std::string>{"--compress=yes"}; }, 2,
                    "--compress takes no value"}),
    [](const auto& info) { return info.param.name; });

// An older release published its links as links, so they are no base to patch from:
// skipped, whether they name a file or a folder, and the files beside them still count.
TEST(PublishPatchBaseTest, LinksInTheOlderReleaseAreNoBaseAndAreSkipped) {
  TempDir tmp;
  // The two builds share 4096 bytes and differ in the last three, so a patch is small enough to be
  // listed.
  WriteFile(tmp / "new/Vellumark", std::string(4096, 'n') + "new");
  WriteFile(tmp / "old/Vellumark", std::string(4096, 'n') + "old");
  fs::create_directories(tmp / "old/data");
  // Seen from old/data this is the old program, a file that is already a base under its own name.
  fs::create_symlink("../Vellumark", tmp / "old/data/link");
  // Points back to the old release itself. A walk that followed it would come to data again and
  // again without end.
  fs::create_directory_symlink("..", tmp / "old/data/up");
  const CliResult r = Publish({"--version", "1.4.0.2", "--patch-from", (tmp / "old").string(),
                               (tmp / "new").string(), (tmp / "out").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The section can only come from Vellumark, the one file both releases have, so the links did
  // not keep it from being used.
  EXPECT_NE(ReadFileBytes(tmp / "out/update/update.php").find("[UpdatePatches]"), std::string::npos);
}

TEST(PublishPatchWebsiteTest, AWebPageReleaseHasNothingToPatch) {
  TempDir tmp;
  // The base folder is valid, which leaves the combination with --website as the only thing to
  // refuse.
  WriteFile(tmp / "old/a", "a");
  // With --website only the output folder is given; a release folder as well would be refused as a
  // command line error.
  const CliResult r = Publish({"--version", "3.0.0.0", "--website", "https://vellumark.test/dl", "--patch-from",
                               (tmp / "old").string(), (tmp / "out").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("an update web page has no files to patch or compress"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

}  // namespace
