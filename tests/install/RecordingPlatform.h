#pragma once
// A platform that records what a run changes on disk, in order, and replays any prefix
// of it as a power cut would leave it: operations on names (create, rename, remove,
// folders, permission bits) survive in their order, as a journaling file system keeps
// them; file content survives only when it was flushed before the cut.

#include <string>
#include <vector>

#include "platform/NativePlatform.h"

namespace vel::test {

struct DiskOp {
  enum Kind { Create, Content, Rename, Link, Remove, MakeDir, RemoveDir, Mode, FlushFile, FlushAll };
  Kind kind;
  std::string path = {};
  std::string other = {};  // Rename, Link: the new name; Content: the bytes
  std::uint32_t mode = 0;
};

class RecordingPlatform : public NativePlatform {
 public:
  std::vector<DiskOp> ops;
  bool recording = true;

  FileResult ForceDirectories(const std::string& path) override;
  FileResult SetFileMode(const std::string& path, std::uint32_t mode) override;
  FileResult SyncFile(const std::string& path) override;
  FileResult SyncFileSystems(const std::vector<std::string>& paths) override;
  FileResult OpenForDownload(const std::string& path, int& fd) override;
  FileResult CloseDownload(int fd, const std::string& path) override;
  NewFileMapping MapNewFile(const std::string& path, std::uint64_t size) override;
  FileResult WriteNewFile(const std::string& path, const std::string& content) override;
  FileResult RenameFile(const std::string& from, const std::string& to) override;
  FileResult LinkFile(const std::string& existing, const std::string& link) override;
  FileResult MakeDirectory(const std::string& dir) override;
  FileResult RemoveFile(const std::string& path) override;
  FileResult RemoveEmptyDirectory(const std::string& dir) override;
  FileResult DeleteFile(const std::string& path) override;

 private:
  void Add(DiskOp op) {
    if (recording) ops.push_back(std::move(op));
  }
};

// Applies ops[0, count) to the real file system as a power cut after them would leave
// it: every file written but not flushed since ends up empty.
void ReplayAfterPowerCut(const std::vector<DiskOp>& ops, std::size_t count);

}  // namespace vel::test
