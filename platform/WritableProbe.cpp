#include "platform/WritableProbe.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>

namespace vel {

namespace {

// A name that no other process picks: random bits and the time, not the process id
// alone, which a local user can predict and plant a link under.
std::string ProbeName() {
  static std::random_device device;
  static std::uint64_t counter = 0;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                             static_cast<std::uint64_t>(now) ^ (++counter << 48);
  static const char digits[] = "0123456789abcdef";
  std::string name = ".vellumark-probe-";
  for (int shift = 60; shift >= 0; shift -= 4) name += digits[(bits >> shift) & 0xf];
  return name;
}

std::string Joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '/' || last == '\\' ? dir + name : dir + "/" + name;
}

}  // namespace

std::string WriteRefusalText(NativePlatform& os, int error) {
  if (error == EACCES || error == EPERM) return "Keine Berechtigung";
  return os.NativePlatform::ErrorText(error);
}

FileResult ProbeFolderWritable(NativePlatform& os, const std::string& dir) {
  auto refused = [&os](const FileResult& why) {
    return FileResult::Failed(why.kind, WriteRefusalText(os, why.kind));
  };
  // A name taken meanwhile (EEXIST) is tried again with another; anything else is the
  // answer.
  std::string created;
  FileResult made;
  for (int attempt = 0; attempt < 8; ++attempt) {
    created = Joined(dir, ProbeName());
    int fd = -1;
    made = os.NativePlatform::OpenForDownload(created, fd);
    if (made) {
      made = os.NativePlatform::CloseDownload(fd, created);
      if (!made) {
        os.NativePlatform::RemoveFile(created);
        return refused(made);
      }
      break;
    }
    if (made.kind != EEXIST) return refused(made);
  }
  if (!made) return refused(made);

  const std::string renamed = created + "-renamed";
  if (const FileResult moved = os.NativePlatform::RenameFile(created, renamed); !moved) {
    os.NativePlatform::RemoveFile(created);
    return refused(moved);
  }
  if (const FileResult removed = os.NativePlatform::RemoveFile(renamed); !removed)
    return refused(removed);
  return {};
}

}  // namespace vel
