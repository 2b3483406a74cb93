// A second process for the Windows tests:
//   hold <file> <ms>  opens file with no sharing, creates "<file>.holding", waits ms, exits
//   wait <ms>         creates "<own file>.running" and runs for ms (its image is in use)
//   args <file> ...   writes the arguments after <file> into file, UTF-16, one a line,
//                     through "<file>.part" so a reader never sees half of them
//   (no argument)     creates "<own file>.started": it was launched, as a start file is
#include "platform/win32/Win32.h"
#include <shellapi.h>

#include <string>

namespace {

void Touch(const std::wstring& name) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

std::wstring OwnFile() {
  wchar_t buffer[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, buffer, MAX_PATH * 2);
  return buffer;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"hold" && argc > 3) {
    HANDLE h = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
    Touch(std::wstring(argv[2]) + L".holding");
    Sleep(static_cast<DWORD>(_wtoi(argv[3])));
    CloseHandle(h);
    return 0;
  }
  if (mode == L"wait" && argc > 2) {
    Touch(OwnFile() + L".running");
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
  }
  if (mode == L"args" && argc > 2) {
    std::wstring text;
    for (int i = 3; i < argc; ++i) text += std::wstring(argv[i]) + L"\n";
    const std::wstring part = std::wstring(argv[2]) + L".part";
    HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
    return MoveFileW(part.c_str(), argv[2]) ? 0 : 3;
  }
  Touch(OwnFile() + L".started");
  return 0;
}
