#pragma once
// A Platform for tests: file operations reach the real file system, but a test can make
// chosen operations fail, script the system's facts, and read back what was slept and
// launched. Install it with ScopedPlatform. (What the user sees and answers: FakeUi.h.)

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/NativePlatform.h"

namespace vel {

enum class FakeOp { Delete, ForceDirectories, FileSize, CreateTempFile, SetFileMode, SyncFile,
                    SyncFileSystems, Rename, OpenForDownload, CloseDownload, WriteFile,
                    SyncDirectory, RemoveDirectory, Lock, Link, MakeDirectory, OpenForResume,
                    MapForReading, MapNewFile, FinishNewFile, SymbolicLink, ReadInPieces };

// What a failed operation does: it leaves everything as it is and fails with error and
// that error's German text (Delete covers DeleteFile and RemoveFile, Rename matches
// source or target, so does Link, SyncFileSystems any of its paths); ForceDirectories
// and FileSize give the texts the real ones give; Lock answers Busy. FinishNewFile is
// the Finish of a file from MapNewFile (matched by the path it was made at): the file is
// finished and closed as the real one does, and the fault is the result, as a late write
// error would be; CloseDownload does the same.
struct Fault {
  FakeOp op = FakeOp::Delete;
  std::string path;    // fails calls on this exact path; "" = any
  int nthCall = 0;     // > 0: fails only the n-th call of op (counted from 1, all paths)
  int times = -1;      // how many matching calls fail; -1 = every one
  int error = 13;  // EACCES
};

class FakePlatform : public NativePlatform {
 public:
  // --- scripting ------------------------------------------------------------
  void Fail(Fault fault) { faults_.push_back(std::move(fault)); }
  void FailOn(FakeOp op, const std::string& path, int times = -1) {
    Fault f;
    f.op = op;
    f.path = path;
    f.times = times;
    Fail(f);
  }
  void FailNthCall(FakeOp op, int n) {
    Fault f;
    f.op = op;
    f.nthCall = n;
    f.times = 1;
    Fail(f);
  }
  int Calls(FakeOp op) const;

  void SetRegistryString(const std::string& key, const std::string& name, const std::string& value);
  // The value exists but is not a string: reading it throws the platform's type error.
  void SetRegistryWrongType(const std::string& key, const std::string& name);

  bool isAdmin = true;
  bool reallySleep = false;
  bool shellOpenResult = true;
  bool openUrlResult = true;  // for web addresses; others are refused as the real one does
  std::string ownProgramFile;  // "" = the real one
  std::map<std::string, std::optional<FileVersion>> versions;  // path -> answer; others real
  std::function<void(unsigned)> onSleep;  // runs on every Sleep, after it is recorded
  std::optional<std::uint64_t> freeSpace;  // answer of FreeSpace; nothing = the real one
  // Folders (spelled as the caller passes them) ProbeWritable refuses with this error
  // and the probe's text for it; every other folder is probed for real.
  std::map<std::string, int> unwritable;
  bool elevationAvailable = false;  // answer of ElevationAvailable
  FileResult restartResult;         // answer of RestartElevated
  std::function<void()> onRestart;  // runs on every RestartElevated, after it is recorded
  // Folders (no trailing '/') whose entries, at any depth, lie on a file system of their
  // own: Examine reports the device given here for them, FreeSpace answers from
  // freeSpaceOn (keyed like this) where set, and a rename or link from one file system
  // to another fails with EXDEV, as the real ones do.
  std::map<std::string, std::uint64_t> devices;
  std::map<std::string, std::uint64_t> freeSpaceOn;

  // --- what happened ------------------------------------------------------------
  std::vector<unsigned> sleeps;
  std::vector<std::string> shellOpens;
  std::vector<std::string> urlOpens;  // every OpenUrl call, refused ones included
  // Every RestartElevated call: the program it would start (OwnProgramFile) and the
  // arguments, numbered from 1.
  struct Restart {
    std::string program;
    std::vector<std::string> args;
  };
  std::vector<Restart> restarts;
  std::vector<std::string> probes;  // every folder ProbeWritable was asked about

  // --- Platform -------------------------------------------------------------------
  FileResult DeleteFile(const std::string& path) override;
  FileResult ForceDirectories(const std::string& path) override;
  FileValue<std::uint64_t> FileSize(const std::string& path) override;
  FileResult SetFileMode(const std::string& path, std::uint32_t mode) override;
  FileResult SyncFile(const std::string& path) override;
  FileResult SyncFileSystems(const std::vector<std::string>& paths) override;
  FileValue<std::string> CreateTempFile(const std::string& dir, const std::string& prefix) override;
  FileResult OpenForDownload(const std::string& path, int& fd) override;
  FileValue<std::uint64_t> OpenForResume(const std::string& path, std::uint64_t keep,
                                         int& fd) override;
  FileResult CloseDownload(int fd, const std::string& path) override;
  FileMapping MapForReading(const std::string& path) override;
  FileResult ReadInPieces(const std::string& path,
                          const std::function<void(const char*, std::size_t)>& take) override;
  NewFileMapping MapNewFile(const std::string& path, std::uint64_t size) override;
  FileResult WriteNewFile(const std::string& path, const std::string& content) override;
  FileResult RenameFile(const std::string& from, const std::string& to) override;
  FileResult LinkFile(const std::string& existing, const std::string& link) override;
  FileResult MakeSymbolicLink(const std::string& content, const std::string& path) override;
  FileResult MakeDirectory(const std::string& dir) override;
  FileResult RemoveFile(const std::string& path) override;
  FileResult RemoveEmptyDirectory(const std::string& dir) override;
  FileResult SyncDirectory(const std::string& dir) override;
  std::optional<std::uint64_t> FreeSpace(const std::string& path) override;
  EntryFacts Examine(const std::string& path) override;
  LockAttempt LockFile(const std::string& path) override;
  std::string OwnProgramFile() override;
  std::optional<FileVersion> ReadVersionResource(const std::string& path) override;
  std::optional<std::string> ReadRegistryString(const std::string& key,
                                                const std::string& valueName) override;
  bool IsAdmin() override { return isAdmin; }
  FileResult ProbeWritable(const std::string& dir) override;
  bool ElevationAvailable() override { return elevationAvailable; }
  FileResult RestartElevated(const std::vector<std::string>& args) override;
  bool ShellOpen(const std::string& fileOrUrl) override;
  bool OpenUrl(const std::string& url) override;
  void Sleep(unsigned milliseconds) override;

 private:
  // Counts the call and returns the fault it hits, if any.
  const Fault* Hit(FakeOp op, const std::string& path, const std::string& otherPath = {});
  // The key of devices whose file system holds path, "" for the real one.
  std::string DeviceFolder(const std::string& path) const;

  std::vector<Fault> faults_;
  mutable std::mutex hitMu_;  // the installed files are read on two threads
  std::map<FakeOp, int> calls_;
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> registry_;
};

}  // namespace vel
