// Starting the program again as root through pkexec, against a stand-in pkexec that
// records how it was started: offered only with pkexec, the package's action for this
// very program file and a display; started with the program's absolute file and the
// same arguments, the display's cookie spelled out, and pkexec's parent alive after the
// starting process has gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/posix/Elevation.h"
#include "tests/platform/TestFiles.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WaitFor;
using test::WriteFile;

std::string Action(const std::string& program, const std::string& allowGui = "true") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<policyconfig>\n"
         "  <action id=\"com.vellumark.update\">\n"
         "    <defaults><allow_active>auth_admin</allow_active></defaults>\n"
         "    <annotate key=\"org.freedesktop.policykit.exec.path\">" + program + "</annotate>\n"
         "    <annotate key=\"org.freedesktop.policykit.exec.allow_gui\">" + allowGui + "</annotate>\n"
         "  </action>\n"
         "</policyconfig>\n";
}

TEST(PolkitAction, MustNameThisProgramFileAndAllowItAWindow) {
  struct Case {
    const char* name;
    std::string text;
    bool allows;
  };
  const std::string program = "/usr/lib/vellumark/update";
  const Case cases[] = {
      {"the shipped action", Action(program), true},
      {"another program", Action("/usr/lib/vellumark/update-old"), false},
      {"a prefix of the program", Action("/usr/lib/vellumark/upd"), false},
      {"no window allowed", Action(program, "false"), false},
      {"blanks around the values", Action(" " + program + "\n", "\n true "), true},
      {"no path", "<annotate key=\"org.freedesktop.policykit.exec.allow_gui\">true</annotate>", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionAllowsProgram(c.text, program), c.allows) << c.name;
}

TEST(ElevationEnvironment, SpellsOutTheCookieOnlyWhereItIsUnsetAndExists) {
  TempDir home;
  const std::string cookie = home.Write(".Xauthority", "cookie");
  const std::vector<std::string> base{"DISPLAY=:5", "HOME=" + home.path().string()};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  EXPECT_EQ(ElevationEnvironment(base, home.Path()), with({"XAUTHORITY=" + cookie}));
  EXPECT_EQ(ElevationEnvironment(with({"XAUTHORITY=/run/user/1000/x"}), home.Path()),
            with({"XAUTHORITY=/run/user/1000/x"}));
  // An empty XAUTHORITY counts as unset.
  EXPECT_EQ(ElevationEnvironment(with({"XAUTHORITY="}), home.Path()), with({"XAUTHORITY=" + cookie}));
  TempDir empty;
  EXPECT_EQ(ElevationEnvironment(base, empty.Path()), base);
  EXPECT_EQ(ElevationEnvironment(base, ""), base);
}

// A pkexec stand-in: writes its arguments, one a line, then DISPLAY, XAUTHORITY and its
// parent's process id, into record (whole, under a temporary name first).
struct FakePkexec {
  TempDir dir;
  ElevationTool tool;
  std::string record = dir.File("record");
  std::string program = dir.File("Vellumark Update/update");

  FakePkexec() {
    tool.pkexec = dir.File("pkexec");
    tool.actions = dir.File("actions");
    WriteFile(tool.pkexec,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".part'\n"
              "printf 'DISPLAY=%s\\nXAUTHORITY=%s\\nPPID=%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" \"$PPID\""
              " >> '" + record + ".part'\n"
              "sleep 1\n"
              "mv '" + record + ".part' '" + record + "'\n",
              0755);
    WriteFile(program, "#!/bin/sh\n", 0755);
    WriteFile(tool.actions + "/" + kPolkitActionFile, Action(program));
  }
  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(record));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST(Elevation, OfferedOnlyWithPkexecTheActionForThisProgramAndADisplay) {
  FakePkexec fake;
  const std::vector<std::string> display{"DISPLAY=:0"};
  EXPECT_TRUE(CanElevate(fake.tool, fake.program, display));
  EXPECT_FALSE(CanElevate(fake.tool, fake.program, {"WAYLAND_DISPLAY=wayland-0"}));
  EXPECT_FALSE(CanElevate(fake.tool, fake.program, {"DISPLAY="}));
  EXPECT_FALSE(CanElevate(fake.tool, fake.dir.File("anderes/update"), display));
  EXPECT_FALSE(CanElevate(fake.tool, "update", display)) << "only an absolute program file";

  ElevationTool noPkexec = fake.tool;
  noPkexec.pkexec = fake.dir.File("fehlt");
  EXPECT_FALSE(CanElevate(noPkexec, fake.program, display));
  fs::permissions(fake.tool.pkexec, fs::perms(0644));
  EXPECT_FALSE(CanElevate(fake.tool, fake.program, display)) << "pkexec not executable";
  fs::permissions(fake.tool.pkexec, fs::perms(0755));

  // The action as a link: not read, whatever it points to.
  const std::string action = fake.tool.actions + "/" + kPolkitActionFile;
  fs::rename(action, fake.dir.File("elsewhere.policy"));
  fs::create_symlink(fake.dir.File("elsewhere.policy"), action);
  EXPECT_FALSE(CanElevate(fake.tool, fake.program, display));
  fs::remove(action);
  EXPECT_FALSE(CanElevate(fake.tool, fake.program, display));
}

TEST(Elevation, StartsPkexecWithTheProgramFileAndTheSameArgumentsUnderAParentOfItsOwn) {
  FakePkexec fake;
  test::ScopedEnv display("DISPLAY", ":7");
  test::ScopedEnv xauthority("XAUTHORITY", "/tmp/cookie of the session");
  const std::vector<std::string> args{"-enableUpdate", "/opt/Vellumark Pro/vellumark", "", "ü \"x\""};
  const FileResult started = StartElevated(fake.tool, fake.program, args);
  ASSERT_TRUE(started) << started.reason;
  ASSERT_TRUE(WaitFor([&] { return fs::exists(fake.record); }));
  const std::vector<std::string> lines = fake.Recorded();
  std::vector<std::string> expected{fake.program};
  expected.insert(expected.end(), args.begin(), args.end());
  expected.push_back("DISPLAY=:7");
  expected.push_back("XAUTHORITY=/tmp/cookie of the session");
  ASSERT_EQ(lines.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected);
  // pkexec asks polkit about its parent: not this process, which ends right after.
  EXPECT_NE(lines.back(), "PPID=" + std::to_string(getpid()));
  EXPECT_NE(lines.back(), "PPID=1");
}

TEST(Elevation, RefusesWhatItCannotOfferAndReportsAPkexecThatCannotRun) {
  FakePkexec fake;
  test::ScopedEnv display("DISPLAY", ":7");
  const FileResult foreign = StartElevated(fake.tool, fake.dir.File("anderes"), {"-enableUpdate"});
  EXPECT_EQ(foreign.kind, ENOENT);
  // Executable by its bits, but its interpreter is missing: the exec's error comes back.
  WriteFile(fake.tool.pkexec, "#!/nonexistent/interpreter\n", 0755);
  const FileResult broken = StartElevated(fake.tool, fake.program, {"-enableUpdate"});
  EXPECT_EQ(broken.kind, ENOENT);
  EXPECT_FALSE(broken.reason.empty());
  EXPECT_FALSE(fs::exists(fake.record));
}

}  // namespace
}  // namespace vel
