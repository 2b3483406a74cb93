/*
 * Carries out each disk operation through NativePlatform and appends it to ops, so that the list
 * describes what really happened, in its order. Apart from the content read back when a download
 * or a mapping is finished, an operation that failed leaves no entry. ReplayAfterPowerCut later
 * applies a prefix of that list with plain file system calls and then empties the files whose last
 * content no flush followed. It needs the same starting folders and files as the recorded run had.
 */
#include "RecordingPlatform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "install/InstallPaths.h"
#include "platform/fake/HookedNewFile.h"

namespace vel::test {

namespace fs = std::filesystem;

FileResult RecordingPlatform::ForceDirectories(const std::string& path) {
  // Asked before the call, since afterwards nothing is missing. The list is walked backwards
  // because the replay makes one level per entry and needs the parent before its child.
  const std::vector<std::string> missing = MissingDirectories(path);
  FileResult r = NativePlatform::ForceDirectories(path);
  if (r)
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) Add({DiskOp::MakeDir, *it});
  return r;
}

FileResult RecordingPlatform::SetFileMode(const std::string& path, std::uint32_t mode) {
  FileResult r = NativePlatform::SetFileMode(path, mode);
  if (r) Add({DiskOp::Mode, path, "", mode});
  return r;
}

FileResult RecordingPlatform::SyncFile(const std::string& path) {
  FileResult r = NativePlatform::SyncFile(path);
  if (r) Add({DiskOp::FlushFile, path});
  return r;
}

FileResult RecordingPlatform::SyncFileSystems(const std::vector<std::string>& paths) {
  FileResult r = NativePlatform::SyncFileSystems(paths);
  // The entry names no path: the replay takes it as a flush of every file written so far.
  if (r) Add({DiskOp::FlushAll, ""});
  return r;
}

FileResult RecordingPlatform::OpenForDownload(const std::string& path, int& fd) {
  FileResult r = NativePlatform::OpenForDownload(path, fd);
  if (r) Add({DiskOp::Create, path});
  return r;
}

FileResult RecordingPlatform::CloseDownload(int fd, const std::string& path) {
  FileResult r = NativePlatform::CloseDownload(fd, path);
  // The bytes went through fd, unseen by this class, so they are read back from the closed file.
  // They are recorded even when closing failed, because the file may hold them all the same.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  Add({DiskOp::Content, path, bytes.str()});
  return r;
}

// The wrapped finish step passes its result on unchanged. It holds this, so the recorder must
// outlive the mapping.
NewFileMapping RecordingPlatform::MapNewFile(const std::string& path, std::uint64_t size) {
  NewFileMapping mapping = NativePlatform::MapNewFile(path, size);
  if (!mapping.result) return mapping;
  Add({DiskOp::Create, path});
  // What the mapping wrote reaches the file as a download's bytes do: when it is finished.
  HookedNewFile::Wrap(mapping, [this, path](FileResult finished) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Add({DiskOp::Content, path, bytes.str()});
    return finished;
  });
  return mapping;
}

FileResult RecordingPlatform::WriteNewFile(const std::string& path, const std::string& content) {
  FileResult r = NativePlatform::WriteNewFile(path, content);
  if (r) {
    // Two entries, so that a cut can also fall between them and leave the new file empty.
    Add({DiskOp::Create, path});
    Add({DiskOp::Content, path, content});
  }
  return r;
}

FileResult RecordingPlatform::RenameFile(const std::string& from, const std::string& to) {
  FileResult r = NativePlatform::RenameFile(from, to);
  if (r) Add({DiskOp::Rename, from, to});
  return r;
}

FileResult RecordingPlatform::LinkFile(const std::string& existing, const std::string& link) {
  FileResult r = NativePlatform::LinkFile(existing, link);
  if (r) Add({DiskOp::Link, existing, link});
  return r;
}

FileResult RecordingPlatform::MakeDirectory(const std::string& dir) {
  FileResult r = NativePlatform::MakeDirectory(dir);
  if (r) Add({DiskOp::MakeDir, dir});
  return r;
}

FileResult RecordingPlatform::RemoveFile(const std::string& path) {
  FileResult r = NativePlatform::RemoveFile(path);
  if (r) Add({DiskOp::Remove, path});
  return r;
}

FileResult RecordingPlatform::DeleteFile(const std::string& path) {
  FileResult r = NativePlatform::DeleteFile(path);
  if (r) Add({DiskOp::Remove, path});
  return r;
}

FileResult RecordingPlatform::RemoveEmptyDirectory(const std::string& dir) {
  FileResult r = NativePlatform::RemoveEmptyDirectory(dir);
  if (r) Add({DiskOp::RemoveDir, dir});
  return r;
}

// count may be at most ops.size(); 0 leaves the disk as it was. The fs calls here take no
// error_code, so an operation that fails on the replayed state throws instead of being skipped.
void ReplayAfterPowerCut(const std::vector<DiskOp>& ops, std::size_t count) {
  // Whether each file this replay wrote is on disk, under its current name.
  std::map<std::string, bool> flushed;
  for (std::size_t i = 0; i < count; ++i) {
    const DiskOp& op = ops[i];
    switch (op.kind) {
      case DiskOp::Create:
        std::ofstream(op.path, std::ios::binary | std::ios::trunc);
        ::chmod(op.path.c_str(), 0600);
        flushed[op.path] = false;
        break;
      case DiskOp::Content:
        std::ofstream(op.path, std::ios::binary | std::ios::trunc) << op.other;
        // New content is unflushed even if the file was flushed before: only a flush later in the
        // list makes it last.
        flushed[op.path] = false;
        break;
      case DiskOp::Rename: {
        // The name survives the cut, the content only if flushed. Create t, Content t, Rename t to
        // j leaves j empty; with a FlushFile t before the rename, j keeps its bytes.
        fs::rename(op.path, op.other);
        const auto it = flushed.find(op.path);
        if (it != flushed.end()) {
          const bool state = it->second;
          flushed.erase(it);
          flushed[op.other] = state;
        } else {
          flushed.erase(op.other);  // an old file, on disk long since
        }
        break;
      }
      case DiskOp::Link:
        fs::create_hard_link(op.path, op.other);
        if (const auto it = flushed.find(op.path); it != flushed.end()) flushed[op.other] = it->second;
        break;
      case DiskOp::Remove:
        fs::remove(op.path);
        flushed.erase(op.path);
        break;
      case DiskOp::MakeDir:
        fs::create_directory(op.path);
        break;
      case DiskOp::RemoveDir:
        fs::remove(op.path);
        break;
      case DiskOp::Mode:
        ::chmod(op.path.c_str(), op.mode);
        break;
      case DiskOp::FlushFile:
        // A file without an entry was there before the replay and counts as on disk already, so
        // its flush changes nothing.
        if (flushed.count(op.path)) flushed[op.path] = true;
        break;
      case DiskOp::FlushAll:
        for (auto& [path, state] : flushed) state = true;
        break;
    }
  }
  // What the cut took: the content of every file written and not flushed since.
  for (const auto& [path, state] : flushed)
    if (!state && fs::exists(path)) fs::resize_file(path, 0);
}

}  // namespace vel::test
