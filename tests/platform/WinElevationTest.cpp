// The command line the elevated wizard is started with: every argument comes back as it
// was given when Windows splits the line again (CommandLineToArgvW, which the C runtime
// follows), blanks, quotes, backslashes before quotes and at the end, empty arguments
// and letters outside ASCII included.
#include <gtest/gtest.h>

#include "platform/win32/Win32.h"
#include <shellapi.h>

#include "platform/win32/WinElevation.h"
#include "platform/win32/WinText.h"
#include "tests/platform/WinTestFiles.h"

namespace vel {
namespace {

std::vector<std::string> SplitAgain(const std::wstring& parameters) {
  const std::wstring line = L"update.exe " + parameters;
  int count = 0;
  LPWSTR* parts = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(parts[i]));
  LocalFree(parts);
  return args;
}

TEST(WinElevation, EveryArgumentComesBackAsItWasGiven) {
  const std::vector<std::vector<std::string>> cases = {
      {"-enableUpdate", "C:/Programme/Vellumark/vellumark.exe"},
      {"-enableUpdate", "C:/Program Files/Vellumark Pro/vellumark.exe"},
      {"-enableUpdate", "C:\\Program Files\\Vellumark\\"},
      {"-enableUpdate", "\\\\server\\share\\a b\\\\"},
      {"say \"hi\"", "a\\\"b", "\\\\\"", "\""},
      {"", "x", ""},
      {"Übersicht", "tab\there", "Größe ä\\"},
  };
  for (const auto& args : cases) EXPECT_EQ(SplitAgain(CommandLineOf(args)), args);
}

TEST(WinElevation, PlainArgumentsStayUnquoted) {
  EXPECT_EQ(CommandLineOf({"-enableUpdate", "C:/x/vellumark.exe"}), L"-enableUpdate C:/x/vellumark.exe");
  EXPECT_EQ(QuotedArgument(L"a\\b\\"), L"a\\b\\");
  EXPECT_EQ(QuotedArgument(L"a b\\"), L"\"a b\\\\\"");
  EXPECT_EQ(QuotedArgument(L""), L"\"\"");
}

// The whole way: the program started through ShellExecuteExW with "runas" receives the
// arguments as they were given.
TEST(WinElevation, TheStartedProgramReceivesTheSameArguments) {
  test::WinTempDir dir;
  const std::string record = dir.File("record");
  const std::vector<std::string> given{"-enableUpdate", "C:/Program Files/Vellumark Pro/vellumark.exe",
                                       "", "Größe \"x\"\\"};
  std::vector<std::string> args{"args", record};
  args.insert(args.end(), given.begin(), given.end());
  const FileResult started = StartElevatedProgram(test::TestChild(), args);
  ASSERT_TRUE(started) << started.reason;
  ASSERT_TRUE(test::WaitFor(record));
  const std::string bytes = test::ReadBytes(record);
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  std::vector<std::string> received;
  for (std::size_t from = 0, nl; (nl = text.find(L'\n', from)) != std::wstring::npos; from = nl + 1)
    received.push_back(Narrow(text.substr(from, nl - from)));
  EXPECT_EQ(received, given);
}

}  // namespace
}  // namespace vel
