#include "WinTestFiles.h"

#include "platform/win32/Win32.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/win32/WinText.h"

namespace vel::test {

namespace {

// Wine's own calls for the Unix side, which Windows does not have.
using UnixSpawn = LONG(__cdecl*)(char* const argv[], int wait);
using UnixFileName = char*(__cdecl*)(const wchar_t* dosName);

UnixSpawn WineSpawn() {
  return reinterpret_cast<UnixSpawn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
}

// The Unix name of an existing Windows path under Wine, or "".
std::string WineUnixName(const std::wstring& path) {
  const auto convert = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return "";
  char* name = convert(path.c_str());
  if (!name) return "";
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// Runs a Unix program under Wine and waits for it; false when that is not possible here.
bool RunUnix(std::vector<std::string> args) {
  const UnixSpawn spawn = WineSpawn();
  if (!spawn) return false;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return spawn(argv.data(), 1) == 0;
}

// The Unix name of a link that does not exist yet: its folder's name and its own.
std::string WineUnixNameOfNew(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'\\');
  const std::string folder = WineUnixName(path.substr(0, slash));
  return folder.empty() ? "" : folder + "/" + Narrow(path.substr(slash + 1));
}

bool IsReparsePoint(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = dir + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveFolderLink(ProgramPath(full));  // never into what it points to
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        // A link whose folder went first is no reparse point any more under Wine.
        if (!DeleteFileW(full.c_str())) RemoveFolderLink(ProgramPath(full));
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

std::string MakeFolderLink(const std::string& link, const std::string& target) {
  const std::wstring wideLink = WidePath(link);
  const std::wstring wideTarget = WidePath(target);
  if (WineSpawn()) {
    const std::string from = WineUnixName(wideTarget);
    const std::string to = WineUnixNameOfNew(wideLink);
    if (!from.empty() && !to.empty() && RunUnix({"ln", "-s", from, to}) && IsReparsePoint(wideLink))
      return "Wine: Unix symbolic link";
    return "";
  }
  if (RunProgram("cmd.exe /c mklink /J " + Quote(ProgramPath(wideLink)) + " " +
                 Quote(ProgramPath(wideTarget)))
              .code == 0 &&
      IsReparsePoint(wideLink))
    return "junction";
  // Granted to administrators, or to everyone in developer mode.
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (CreateSymbolicLinkW(wideLink.c_str(), wideTarget.c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged) &&
      IsReparsePoint(wideLink))
    return "symbolic link";
  return "";
}

bool RemoveFolderLink(const std::string& link) {
  const std::wstring wide = WidePath(link);
  // Wine would follow the link with RemoveDirectoryW; its Unix side removes the link
  // (rm without -r never removes a folder), also one whose folder is gone.
  if (WineSpawn()) {
    const std::string name = WineUnixNameOfNew(wide);
    return !name.empty() && RunUnix({"rm", "-f", name}) && !Exists(link);
  }
  return IsReparsePoint(wide) && RemoveDirectoryW(wide.c_str()) != 0;
}

WinTempDir::WinTempDir() {
  const std::string temp = platform().TempDirectory();
  for (unsigned n = GetTickCount() ^ (GetCurrentProcessId() << 16);; ++n) {
    const std::string candidate = temp + "veltest-" + std::to_string(n);
    if (CreateDirectoryW(WidePath(candidate).c_str(), nullptr)) {
      path_ = candidate + "/";
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no temp folder " + candidate);
  }
}

WinTempDir::~WinTempDir() { RemoveTree(WidePath(path_.substr(0, path_.size() - 1))); }

std::string WinTempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string full = path_ + name;
  const std::size_t slash = full.find_last_of('/');
  platform().ForceDirectories(full.substr(0, slash));
  if (!platform().WriteNewFile(full, bytes)) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string ReadBytes(const std::string& path) {
  const auto content = platform().ReadSmallFile(path);
  if (!content) throw std::runtime_error("cannot read " + path);
  return content.value;
}

bool CopyTestFile(const std::string& source, const std::string& target) {
  return CopyFileW(WidePath(source).c_str(), WidePath(target).c_str(), TRUE) != 0;
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WaitFor(const std::string& path, unsigned timeoutMs) {
  for (unsigned waited = 0; waited < timeoutMs; waited += 20) {
    if (Exists(path)) return true;
    Sleep(20);
  }
  return Exists(path);
}

Process::Process(const std::string& commandLine) {
  std::wstring line = Wide(commandLine);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info))
    return;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
}

Process::~Process() {
  if (!process_) return;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
  }
  CloseHandle(process_);
}

int Process::Wait(unsigned timeoutMs) {
  if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

namespace {

// Reads a pipe on a thread of its own, so neither pipe can fill and block. Reading stops
// at the pipe's end or, once Finish is called (the program has ended, so everything it
// wrote is in the pipe), when nothing is left to read: a process the program started may
// hold a copy of the pipe's other end for as long as it likes (under Wine the desktop
// process that the first window of a session starts inherits it), and its end is not the
// program's.
class PipeReader {
 public:
  explicit PipeReader(HANDLE read) : read_(read), thread_([this] {
    char buffer[4096];
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr)) break;  // the end
      if (available == 0) {
        if (finished_.load()) break;
        Sleep(5);
        continue;
      }
      DWORD got = 0;
      const DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
      if (!ReadFile(read_, buffer, want, &got, nullptr) || got == 0) break;
      text_.append(buffer, got);
    }
  }) {}
  ~PipeReader() {
    finished_.store(true);
    if (thread_.joinable()) thread_.join();
    CloseHandle(read_);
  }
  void Finish() { finished_.store(true); }
  std::string Take() {
    thread_.join();
    return text_;
  }

 private:
  HANDLE read_;
  std::string text_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace

ProgramEnd RunProgram(const std::string& commandLine, unsigned timeoutMs) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  CreatePipe(&outRead, &outWrite, &inherit, 0);
  CreatePipe(&errRead, &errWrite, &inherit, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  std::wstring line = Wide(commandLine);
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &info);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(nul);
  PipeReader out(outRead);
  PipeReader err(errRead);
  ProgramEnd end;
  if (!started) return end;
  CloseHandle(info.hThread);
  if (WaitForSingleObject(info.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, 5000);
  } else {
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    end.code = static_cast<int>(code);
  }
  CloseHandle(info.hProcess);
  out.Finish();
  err.Finish();
  end.out = out.Take();
  end.err = err.Take();
  return end;
}

namespace {

void SnapshotInto(const std::string& root, const std::string& relative,
                  std::map<std::string, std::string>& snap) {
  for (const std::string& name : platform().ListDirectory(root + relative)) {
    const std::string path = relative + name;
    if (platform().FileExists(root + path)) {
      snap[path] = ReadBytes(root + path);
    } else {
      snap[path + "/"] = "";
      SnapshotInto(root, path + "/", snap);
    }
  }
}

}  // namespace

std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> snap;
  SnapshotInto(root.back() == '/' ? root : root + "/", "", snap);
  return snap;
}

std::string Quote(const std::string& path) { return "\"" + path + "\""; }

std::string TestChild() {
  std::string name = VEL_TEST_CHILD;
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

int RunReg(const std::string& arguments) {
  Process reg("reg.exe " + arguments);
  return reg.Wait();
}

}  // namespace vel::test
