/*
 * Turns a list of UTF-8 arguments into one command line and passes it to the shell to run
 * elevated. Quoting happens per argument, before joining, so blanks inside an argument stay
 * distinct from the separators.
 */
#include "platform/win32/WinElevation.h"

#include "platform/win32/Win32.h"
#include <shellapi.h>

#include <cerrno>

#include "platform/win32/WinError.h"
#include "platform/win32/WinText.h"

namespace vel {

std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  // Length of the backslash run not yet written: in a\"b it is 1 when the quote arrives, so 1 * 2
  // + 1 = 3 backslashes go before the quote.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as themselves unless a quote follows them.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // A single trailing backslash would escape the closing quote and pull the next argument into
  // this one.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring CommandLineOf(const std::vector<std::string>& args) {
  std::wstring line;
  for (const std::string& arg : args) {
    // An empty argument adds two quote characters, so the line is non-empty after the first
    // argument.
    if (!line.empty()) line += L' ';
    line += QuotedArgument(Wide(arg));
  }
  return line;
}

FileResult StartElevatedProgram(const std::string& program, const std::vector<std::string>& args) {
  const std::wstring file = WidePath(program);
  const std::wstring parameters = CommandLineOf(args);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_CANCELLED)
    return FileResult::Failed(ECANCELED, "Die Anfrage nach Administratorrechten wurde abgelehnt");
  return Win32Failure(error);
}

}  // namespace vel
