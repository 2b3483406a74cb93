#pragma once
// What the Windows tests share: a fresh folder in the temp directory, other processes
// (the test child, reg.exe) and waiting for a file to appear.

#include <map>
#include <string>
#include <vector>

namespace vel::test {

class WinTempDir {
 public:
  WinTempDir();
  ~WinTempDir();  // removes the folder with everything in it
  WinTempDir(const WinTempDir&) = delete;
  WinTempDir& operator=(const WinTempDir&) = delete;

  // The folder, spelled with '/' and a trailing '/'.
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }
  // Writes bytes to Path() + name, creating missing folders; returns the full name.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

std::string ReadBytes(const std::string& path);
// Copies source to a new file target (CopyFileW, never over an existing one).
bool CopyTestFile(const std::string& source, const std::string& target);
bool Exists(const std::string& path);
// Polls for path until it exists; false after timeoutMs.
bool WaitFor(const std::string& path, unsigned timeoutMs = 20000);

// A process started with CreateProcessW (program and arguments as one command line).
class Process {
 public:
  explicit Process(const std::string& commandLine);
  ~Process();  // ends it when it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return process_ != nullptr; }
  // The exit code, or -1 when it did not end within timeoutMs.
  int Wait(unsigned timeoutMs = 60000);

 private:
  void* process_ = nullptr;
};

// How a program run by RunProgram ended, with what it wrote.
struct ProgramEnd {
  int code = -1;  // -1: it did not end in time and was stopped
  std::string out;
  std::string err;
};
// Runs a command line with standard output and error caught; no input.
ProgramEnd RunProgram(const std::string& commandLine, unsigned timeoutMs = 60000);

// Every file below root by its path relative to root ('/' between names) with its
// content; folders as "<path>/" with "".
std::map<std::string, std::string> Snapshot(const std::string& root);

// Makes link a link to the folder target, of the first kind this system makes: under
// Wine, which makes neither junctions nor symbolic links (CreateSymbolicLinkW answers
// TRUE and makes nothing), a Unix symbolic link, which Wine shows as a reparse point;
// elsewhere a junction (mklink /J), else a symbolic link. What was made ("Wine: Unix
// symbolic link", "junction", "symbolic link"), or "" when nothing could be.
std::string MakeFolderLink(const std::string& link, const std::string& target);
// Removes the link itself, never anything in the folder it points to.
bool RemoveFolderLink(const std::string& link);

// "path" in double quotes, for command lines.
std::string Quote(const std::string& path);
// The test child (WinTestChild.cpp), spelled as Windows spells paths.
std::string TestChild();
// Runs the system's reg.exe with arguments; its exit code.
int RunReg(const std::string& arguments);

}  // namespace vel::test
