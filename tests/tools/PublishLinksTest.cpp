// update-publish and symbolic links in a release: a link to a file of the release is
// published as a link, in section UpdateLinks after the files (inside what a signature
// covers, where older wizards never look), and is neither copied nor listed as a file;
// a link that is absolute or leads out of the release is refused with its reason, and
// nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/IniFile.h"
#include "engine/Signature.h"
#include "engine/UpdateInformation.h"
#include "tests/engine/FieldReading.h"
#include "tests/support/TempDir.h"
#include "tests/tools/PublishRun.h"

namespace fs = std::filesystem;
using vel::test::CliResult;
using vel::test::ReadFileBytes;
using vel::test::TempDir;
using vel::test::WriteFile;

namespace {

// A release of two files and two links. One link points to its neighbour in lib, the other climbs
// from bin to the top folder, and both stay inside the release.
class PublishLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The literal is split because a hex escape takes in every hex digit that follows; unsplit,
    // the E of ELF would become part of it.
    WriteFile(tmp / "release/Vellumark", "\x7f" "ELF 1.4");
    WriteFile(tmp / "release/lib/libx.so.1", "Bibliothek 1");
    // The first argument is stored as text and resolved from the link's own folder, so it means
    // lib/libx.so.1.
    fs::create_symlink("libx.so.1", tmp / "release/lib/libx.so");
    fs::create_directories(tmp / "release/bin");
    fs::create_symlink("../Vellumark", tmp / "release/bin/vellumark");
  }

  // Extra options go before the two folders. The path of the base URL, /files, is where the
  // downloads appear below the output folder.
  CliResult Run(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--version", "1.4.0.2", "--base-url", "http://h/files"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back((tmp / "release").string());
    args.push_back((tmp / "out").string());
    return vel::test::Publish(args);
  }

  std::string Info() const { return ReadFileBytes(tmp / "out/update/update.php"); }

  TempDir tmp;
};

TEST_F(PublishLinksTest, LinksArePublishedAsLinksAfterTheFiles) {
  const CliResult r = Run();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("symbolic links: 2"), std::string::npos) << r.out;
  const std::string info = Info();
  const std::size_t files = info.find("[UpdateFiles]\n");
  // Compares the whole section start in one piece: the link's path is the key, its target stands
  // unchanged as the value, and bin comes before lib although SetUp made them the other way round.
  const std::size_t links = info.find("[UpdateLinks]\nbin/vellumark=../Vellumark\nlib/libx.so=libx.so.1\n");
  ASSERT_NE(files, std::string::npos) << info;
  ASSERT_NE(links, std::string::npos) << info;
  EXPECT_LT(files, links);
  EXPECT_TRUE(fs::is_regular_file(tmp / "out/files/lib/libx.so.1"));
  // symlink_status does not follow links, so even a link left here with a missing target would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "out/files/lib/libx.so"))) << "a link is not downloaded";

  // Older wizards see the two files; this one the files and the links.
  EXPECT_EQ(vel::ReadAsWizardsInTheField(info).size(), 2u);
  const vel::FileEntries read = vel::ReadUpdateFileEntries(vel::IniFile::Parse(info), true);
  ASSERT_TRUE(read) << read.reason;
  // Two files and two links. The files come first, so the links are at positions 2 and 3.
  ASSERT_EQ(read.files.size(), 4u);
  EXPECT_EQ(read.files[2].FileName, "%VELLUMARK_PATH%bin/vellumark");
  EXPECT_EQ(read.files[2].LinkContent, "../Vellumark");
  EXPECT_EQ(read.files[3].FileName, "%VELLUMARK_PATH%lib/libx.so");
  EXPECT_EQ(read.files[3].LinkContent, "libx.so.1");
}

TEST_F(PublishLinksTest, ASignatureCoversTheLinksAndVerifyAcceptsThem) {
  // Signing needs a key pair, so this run comes first; the public key's path is given before the
  // secret one.
  const CliResult key =
      vel::test::Publish({"--make-key", "--no-password", (tmp / "k.pub").string(), (tmp / "k.key").string()});
  ASSERT_EQ(key.code, 0) << key.err;
  const CliResult r = Run({"--sign", (tmp / "k.key").string(), "--expires", "2099-01-01"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string info = Info();
  // If the links section were absent, find would give npos and this would fail. A missing
  // signature section would pass here and is caught by s.present below.
  ASSERT_LT(info.find("[UpdateLinks]"), info.find("[Signature]")) << info;
  const vel::SignatureSection s = vel::SplitSignatureSection(info);
  ASSERT_TRUE(s.present && s) << s.reason;
  EXPECT_NE(std::string(s.signedPart).find("lib/libx.so=libx.so.1"), std::string::npos);
  // Checks the finished output folder with the public key alone, as a separate run.
  const CliResult v = vel::test::Publish({"--verify", (tmp / "k.pub").string(), (tmp / "out").string()});
  EXPECT_EQ(v.code, 0) << v.out << v.err;
}

// One refused link. plant receives the release folder, not the temp folder around it, and adds the
// link to a release that is otherwise fine.
struct RefusedLink {
  const char* name;
  std::function<void(const fs::path& release)> plant;
  std::string message;
};
// GoogleTest finds this function through the parameter's type and prints the name with it;
// otherwise it would dump the bytes of the object. It must stay in the namespace of RefusedLink.
void PrintTo(const RefusedLink& c, std::ostream* os) { *os << c.name; }

class PublishRefusedLinkTest : public ::testing::TestWithParam<RefusedLink> {};

TEST_P(PublishRefusedLinkTest, TheReleaseIsRefusedNamingTheLinkAndNothingIsWritten) {
  TempDir tmp;
  WriteFile(tmp / "release/Vellumark", "\x7f" "ELF 1.4");
  // Exists so that links to it are not broken: the refusal must come from where they lead.
  WriteFile(tmp / "outside.txt", "fremd");
  GetParam().plant(tmp / "release");
  const CliResult r = vel::test::Publish(
      {"--version", "1.4.0.2", (tmp / "release").string(), (tmp / "out").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PublishRefusedLinkTest,
    ::testing::Values(
        RefusedLink{"absolute_inside",
                    [](const fs::path& rel) { fs::create_symlink(rel / "Vellumark", rel / "abs"); },
                    "abs: is a symbolic link to an absolute path ('"},
        RefusedLink{"relative_out",
                    [](const fs::path& rel) { fs::create_symlink("../outside.txt", rel / "out.txt"); },
                    "out.txt: is a symbolic link that leads out of the release folder ('../outside.txt')"},
        RefusedLink{"out_and_back_in",
                    [](const fs::path& rel) {
                      // Gives "../release/Vellumark". The target lies inside the release, but the
                      // way to it passes through the parent folder, and that already counts as
                      // leading out.
                      fs::create_symlink("../" + rel.filename().string() + "/Vellumark", rel / "again");
                    },
                    "again: is a symbolic link that leads out of the release folder"},
        RefusedLink{"through_a_link_that_leads_out",
                    [](const fs::path& rel) {
                      fs::create_directories(rel / "lib");
                      // From release/lib this reaches outside.txt in the temp folder.
                      fs::create_symlink("../../outside.txt", rel / "lib/b");
                      // The text "b" stays within lib; only following the chain on to lib/b shows
                      // that it leaves the release. The message quotes lib/a's own target, not the
                      // final one.
                      fs::create_symlink("b", rel / "lib/a");
                    },
                    "lib/a: is a symbolic link that leads out of the release folder ('b')"},
        RefusedLink{"a_key_the_reader_would_split",
                    [](const fs::path& rel) { fs::create_symlink("Vellumark", rel / "a=b"); },
                    "a=b: is a symbolic link whose name the update information cannot carry"},
        RefusedLink{"names_differing_in_case",
                    [](const fs::path& rel) {
                      // Both links have the same valid target, so only their names can be at
                      // fault. The row needs a file system that tells upper from lower case;
                      // elsewhere the second call would throw.
                      fs::create_symlink("Vellumark", rel / "Start");
                      fs::create_symlink("Vellumark", rel / "start");
                    },
                    "a symbolic link whose name differs from"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
