// The real update.exe under Windows (Wine, no display): its resources, --help and
// --version on the starter's standard output, the helper mode against a file that
// another process holds, and the wizard mode without a desktop.
#include <gtest/gtest.h>

#include <string>

#include "platform/Platform.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinText.h"
#include "tests/platform/WinTestFiles.h"

namespace vel {
namespace {

using test::Quote;
using test::RunProgram;
using test::TestChild;
using test::WinTempDir;

std::string Update() { return Quote(VEL_UPDATE_EXE); }

TEST(WinProgram, CarriesVersionAndManifest) {
  const std::optional<FileVersion> v = platform().ReadVersionResource(VEL_UPDATE_EXE);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->part[0], 0);
  EXPECT_EQ(v->part[1], 9);
  EXPECT_EQ(v->part[2], 0);
  EXPECT_EQ(v->part[3], 0);

  HMODULE image = LoadLibraryExW(WidePath(VEL_UPDATE_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(image, found))),
                             SizeofResource(image, found));
  FreeLibrary(image);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
}

TEST(WinProgram, VersionAndHelpReachTheStartersOutput) {
  const test::ProgramEnd version = RunProgram(Update() + " --version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "update (Vellumark Auto Update) 0.9.0.0\r\n");
  const test::ProgramEnd help = RunProgram(Update() + " --help");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("Aufruf: update -enableUpdate <Programmdatei>\r\n", 0), 0u) << help.out;
}

// A server named in the environment is taken only by a build with the test hook; the
// update.exe that is handed out asks its built-in one.
TEST(WinProgram, TakesTheUpdateServerFromTheEnvironmentOnlyWithTheTestHook) {
  SetEnvironmentVariableW(L"VELLUMARK_UPDATE_HOST", L"steered.example:8080");
  const test::ProgramEnd help = RunProgram(Update() + " --help");
  SetEnvironmentVariableW(L"VELLUMARK_UPDATE_HOST", nullptr);
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Update-Server: "), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("Update-Server: http://steered.example:8080/") != std::string::npos, VEL_TEST_HOOKS == 1)
      << help.out;
}

// Started from a console with nowhere else for its output, --help writes to that console
// in UTF-8 and gives the console's code page back: the starter's later output keeps its
// own code page.
TEST(WinProgram, HelpOnTheStartersConsoleGivesItsCodePageBack) {
  const bool ownConsole = GetConsoleOutputCP() == 0;
  if (ownConsole && !AllocConsole()) GTEST_SKIP() << "no console here (" << GetLastError() << ")";
  const UINT before = GetConsoleOutputCP();
  ASSERT_TRUE(SetConsoleOutputCP(850));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // no standard handles: the program attaches to the console
  PROCESS_INFORMATION info{};
  std::wstring line = Wide(Update() + " --help");
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  CloseHandle(info.hThread);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(GetConsoleOutputCP(), 850u);
  SetConsoleOutputCP(before);
  if (ownConsole) FreeConsole();
}

// The server as the request addresses it: a host naming its scheme keeps it.
TEST(WinProgram, HelpNamesTheServerWithTheSchemeItCarries) {
  if (VEL_TEST_HOOKS != 1) GTEST_SKIP() << "the handed-out build asks its built-in server";
  SetEnvironmentVariableW(L"VELLUMARK_UPDATE_HOST", L"https://steered.example:8443");
  const test::ProgramEnd help = RunProgram(Update() + " --help");
  SetEnvironmentVariableW(L"VELLUMARK_UPDATE_HOST", nullptr);
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Update-Server: https://steered.example:8443/\r\n"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("http://https://"), std::string::npos) << help.out;
}

// The product's uninstaller hands its own running file to the helper: the helper
// waits while the file is held, deletes it once it is released, then starts the
// start file.
TEST(WinProgram, HelperWaitsForTheHeldWatchFileThenStartsTheStartFile) {
  WinTempDir dir;
  const std::string watch = dir.Write("Deinstallation läuft.dat", "held");
  const std::string start = dir.File("nach der Deinstallation.exe");
  ASSERT_TRUE(test::CopyTestFile(TestChild(), start));
  test::Process holder(Quote(TestChild()) + " hold " + Quote(watch) + " 2500");
  ASSERT_TRUE(test::WaitFor(watch + ".holding"));

  const test::ProgramEnd helper =
      RunProgram(Update() + " -uninstallHelper " + Quote(watch) + " " + Quote(start));
  EXPECT_EQ(helper.code, 0);
  EXPECT_EQ(holder.Wait(5000), 0);
  EXPECT_FALSE(test::Exists(watch));
  EXPECT_TRUE(test::WaitFor(start + ".started")) << "the start file was not started";
  EXPECT_EQ(helper.err, "");
}

TEST(WinProgram, HelperWithoutWatchFileSaysSoAndStartsNothing) {
  WinTempDir dir;
  const std::string start = dir.File("start.exe");
  ASSERT_TRUE(test::CopyTestFile(TestChild(), start));
  const test::ProgramEnd helper =
      RunProgram(Update() + " -uninstallHelper " + Quote(dir.File("missing.dat")) + " " + Quote(start));
  EXPECT_EQ(helper.code, 0);
  // No desktop under the tests' Wine: the box's text goes to standard error.
  EXPECT_EQ(helper.err, "update: No Watchfile found!\r\n");
  Sleep(500);
  EXPECT_FALSE(test::Exists(start + ".started"));
}

TEST(WinProgram, WizardModeWithoutADesktopSaysItsWindowCannotBeMade) {
  // The window itself is tested on a virtual display (win.wizard.Win32Form).
  const test::ProgramEnd wizard = RunProgram(Update() + " -enableUpdate C:\\Programme\\Vellumark\\Vellumark.exe");
  EXPECT_EQ(wizard.code, 0);
  EXPECT_EQ(wizard.err.rfind("update: Das Fenster des Update-Assistenten konnte nicht angelegt werden.", 0), 0u)
      << wizard.err;
}

}  // namespace
}  // namespace vel
