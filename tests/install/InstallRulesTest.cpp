// The run's path and permission rules on their own: which targets are refused, which
// directory levels count as missing, which bits a new file gets.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "DirSnapshot.h"
#include "TempTree.h"
#include "platform/fake/FakePlatform.h"
#include "wizard/AdminCheck.h"
#include "install/InstallMode.h"
#include "install/InstallPaths.h"

namespace fs = std::filesystem;

namespace vel::test {
namespace {

class RulesTest : public ::testing::Test {
 protected:
  // The order of these members matters: scoped refers to fake and prog is read from tree, so each
  // must follow what it uses. On destruction scoped goes before fake, so the installed platform
  // never outlives its object.
  FakePlatform fake;
  ScopedPlatform scoped{fake};
  TempTree tree;
  std::string prog = tree.Prog();  // ends in '/', like the expanded placeholder

  // Runs the check over a whole list and returns the reasons of the refused entries in list order;
  // an empty result means that all were accepted. The URL is only filler, as nothing is
  // downloaded.
  std::vector<std::string> Refused(const std::vector<std::string>& targets) {
    TUpdateFiles files;
    for (const std::string& t : targets) files.push_back({t, "http://127.0.0.1:1/x", "", ""});
    std::vector<std::string> lines;
    for (const CheckedTarget& target : CheckTargets(files, prog))
      if (!target) lines.push_back(target.reason);
    return lines;
  }
};

struct TargetCase {
  const char* name;
  std::string target;  // "<P>" stands for the program directory with its '/'
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class RefusedTargetTest : public RulesTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(RefusedTargetTest, WholeUpdateIsRefusedNamingTheEntry) {
  fs::create_directories(tree.Root() + "outside");
  // The two links lie inside the program directory but lead out of it. Comparing the text of the
  // path alone would accept them, so the check has to follow links.
  fs::create_symlink(tree.Root() + "outside", prog + "escape");
  WriteFile(tree.Root() + "outside/secret", "x");
  fs::create_symlink(tree.Root() + "outside/secret", prog + "linkfile");

  std::string target = GetParam().target;
  if (auto at = target.find("<P>"); at != std::string::npos) target.replace(at, 3, prog);
  // A valid entry comes first, so the refused one must be reported as number 2 and the valid one
  // must not add a line.
  const auto lines = Refused({prog + "ok.bin", target});
  ASSERT_EQ(lines.size(), 1u);
  // The message quotes the target as it was given, not in its normalised form.
  EXPECT_EQ(lines[0], "Update abgelehnt: Ungültiger Zielpfad \"" + target + "\" (Eintrag 2).");
}

// Some cases only show their fault once the dots are resolved: "<P>sub/../../evil" goes one level
// down and two up and ends beside the program directory, while "<P>sub/.." ends at the program
// directory itself, which is no file.
INSTANTIATE_TEST_SUITE_P(Targets, RefusedTargetTest,
                         ::testing::Values(TargetCase{"Empty", ""},
                                           TargetCase{"NoDirectoryPart", "Vellumark"},
                                           TargetCase{"Relative", "doc/help.txt"},
                                           TargetCase{"DotDotOutside", "<P>../evil"},
                                           TargetCase{"InTheJournalFolder",
                                                      "<P>.vellumark-update/journal"},
                                           TargetCase{"TheJournalFolder", "<P>.vellumark-update"},
                                           TargetCase{"WithALineBreak", "<P>doc/a\nb"},
                                           TargetCase{"DotDotDeepOutside", "<P>sub/../../evil"},
                                           TargetCase{"OtherDirectory", "/etc/passwd"},
                                           TargetCase{"ProgramDirectoryItself", "<P>sub/.."},
                                           TargetCase{"DirectoryNotFile", "<P>doc/"},
                                           TargetCase{"ThroughLinkedDirectory", "<P>escape/evil"},
                                           TargetCase{"LinkToFileOutside", "<P>linkfile"},
                                           TargetCase{"SiblingWithSamePrefix", "<P>../prog2/file"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RulesTest, AcceptsFilesAtAnyDepthInsideAfterNormalising) {
  fs::create_directories(prog + "lib");
  // A link as such is no reason to refuse: this one stays inside the program directory, unlike
  // "escape" in the refused cases.
  fs::create_symlink(prog + "lib", prog + "current");
  EXPECT_TRUE(
      Refused({prog + "a", prog + "new/deep/b", prog + "lib/../c", prog + "current/d"}).empty());
}

TEST_F(RulesTest, TargetsAreGivenAsTheFileSystemWillFindThem) {
  fs::create_directories(prog + "lib");
  fs::create_symlink(prog + "lib", prog + "current");
  // current/d must come back as lib/d, because current is a link to lib. new/../x must come back
  // as x although new does not exist.
  TUpdateFiles files{{prog + "current/d", "u", "", ""}, {prog + "new/../x", "u", "", ""}};
  // The temporary tree may itself be reached through a link, so the expected paths start from the
  // resolved directory. canonical returns it without the final '/', which is added again.
  const std::string real = fs::canonical(prog).string() + "/";
  std::vector<std::string> paths;
  for (const CheckedTarget& target : CheckTargets(files, prog)) {
    EXPECT_TRUE(target) << target.reason;
    paths.push_back(target.path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{real + "lib/d", real + "x"}));
}

TEST_F(RulesTest, ProgramDirectoryGivenThroughALinkStillContainsItsFiles) {
  // prog ends in '/', so parent_path only strips that slash and yields the program directory
  // itself, not the folder above it.
  fs::create_symlink(fs::path(prog).parent_path(), tree.Root() + "proglink");
  prog = tree.Root() + "proglink/";
  // One target is spelled through the link and one through the real path; both must count as
  // inside, so both sides of the comparison have to be resolved.
  EXPECT_TRUE(Refused({prog + "a", tree.Prog() + "b"}).empty());
}

TEST_F(RulesTest, EveryBadEntryIsNamed) {
  // Accepted entries are counted too: the second bad entry is number 3, not 2.
  const auto lines = Refused({"", prog + "ok", "rel"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("(Eintrag 1)"), std::string::npos);
  EXPECT_NE(lines[1].find("(Eintrag 3)"), std::string::npos);
}

TEST_F(RulesTest, SameTargetTwiceIsRefusedEvenWhenSpelledDifferently) {
  // The third path resolves to the first one. Only the repetition is reported, in a single line
  // that names both entries and quotes the later spelling.
  const auto lines = Refused({prog + "a.bin", prog + "b.bin", prog + "sub/../a.bin"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Update abgelehnt: Zielpfad \"" + prog +
                          "sub/../a.bin\" ist mehrfach angegeben (Einträge 1 und 3).");
}

TEST_F(RulesTest, WithoutAnAbsoluteProgramDirectoryNothingIsAccepted) {
  // The target is a good absolute path in both checks, so the refusal can only come from the
  // program directory being empty or relative.
  prog = "";
  EXPECT_EQ(Refused({tree.Prog() + "a"}).size(), 1u);
  prog = "relative/";
  EXPECT_EQ(Refused({tree.Prog() + "a"}).size(), 1u);
}

TEST_F(RulesTest, MissingDirectoriesAreTheLevelsNotThereYetDeepestFirst) {
  fs::create_directories(prog + "doc");
  // doc exists, so the climb from doc/a/b ends there and doc itself is not listed. The results
  // carry no final '/', unlike the argument.
  EXPECT_EQ(MissingDirectories(prog + "doc/a/b/"),
            (std::vector<std::string>{prog + "doc/a/b", prog + "doc/a"}));
  EXPECT_TRUE(MissingDirectories(prog + "doc/").empty());
}

TEST_F(RulesTest, RemoveEmptyDirectoryLeavesOneWithContent) {
  fs::create_directories(prog + "empty");
  WriteFile(prog + "full/file", "keep");
  EXPECT_TRUE(platform().RemoveEmptyDirectory(prog + "empty"));
  // A folder with content must be refused and not emptied: the rollback removes the folders it
  // made this way, and a file that someone else put there has to survive.
  const FileResult full = platform().RemoveEmptyDirectory(prog + "full");
  EXPECT_FALSE(full);
  EXPECT_EQ(full.reason, "Das Verzeichnis ist nicht leer");
  EXPECT_EQ(ReadFileBytes(prog + "full/file"), "keep");
}

struct ModeCase {
  const char* name;
  std::string content;
  // Bits to take away from the base mode, which is 0755 for programs and 0644 for data.
  unsigned umask;
  unsigned mode;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class NewFileModeTest : public RulesTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(NewFileModeTest, ProgramsAreExecutableDataIsNot) {
  const std::string file = tree.Root() + "content";
  // Written with 0600, like a download, so the expected mode cannot simply have been copied from
  // the file.
  WriteFile(file, GetParam().content, 0600);
  EXPECT_EQ(NewFileMode(file, GetParam().umask), GetParam().mode);
}

// The umask only removes bits: a script under 027 gets 0755 without 027, which is 0750, and data
// gets 0640. Data under 002 stays at 0644, because the base is not 0666, which would have given
// 0664. A program is known by its first bytes, exactly and in full: three of the four ELF bytes or
// lower-case letters count as data.
INSTANTIATE_TEST_SUITE_P(Contents, NewFileModeTest,
                         ::testing::Values(ModeCase{"Elf",
                                                    std::string("\x7f"
                                                                "ELF\x02\x01",
                                                                6),
                                                    022, 0755},
                                           ModeCase{"Script", "#!/bin/sh\necho hi\n", 022, 0755},
                                           ModeCase{"ShortestScript", "#!", 022, 0755},
                                           ModeCase{"Data", "plain text", 022, 0644},
                                           ModeCase{"Empty", "", 022, 0644},
                                           ModeCase{"ElfCutShort",
                                                    "\x7f"
                                                    "EL",
                                                    022, 0644},
                                           ModeCase{"ElfLowerCase",
                                                    "\x7f"
                                                    "elf",
                                                    022, 0644},
                                           ModeCase{"StrictUmask", "#!/bin/sh\n", 077, 0700},
                                           ModeCase{"GroupUmaskScript", "#!/bin/sh\n", 027, 0750},
                                           ModeCase{"GroupUmaskData", "data", 027, 0640},
                                           ModeCase{"UmaskCannotAddBits", "data", 002, 0644}),
                         [](const auto& info) { return std::string(info.param.name); });

class ThrowingAdminPlatform : public FakePlatform {
 public:
  // Stands for a system on which the question itself fails, as opposed to one that answers no.
  bool IsAdmin() override { throw std::runtime_error("token unreadable"); }
};

TEST(AdminCheckTest, AnswersWhatThePlatformSays) {
  FakePlatform fake;
  ScopedPlatform scoped(fake);
  fake.isAdmin = true;
  EXPECT_TRUE(IsAdmin());
  // The platform is asked again on each call; an answer remembered from the first call would fail
  // the second check.
  fake.isAdmin = false;
  EXPECT_FALSE(IsAdmin());
}

TEST(AdminCheckTest, AFailureToFindOutCountsAsNoAdministrator) {
  ThrowingAdminPlatform fake;
  ScopedPlatform scoped(fake);
  // The exception must not reach the caller: not knowing is treated as having no administrator
  // rights.
  EXPECT_FALSE(IsAdmin());
}

}  // namespace
}  // namespace vel::test
