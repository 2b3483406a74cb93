/*
 * Lays scripted answers over the real platform. A file operation with a FakeOp first asks Hit,
 * which counts the call and looks for a matching fault; a hit normally returns the failure before
 * the disk is touched, and without one the call goes on to NativePlatform. Paths under a folder in
 * devices are treated as lying on a separate file system. Other answers come from public fields
 * and registry_, while calls such as Sleep and ShellOpen leave records for the test to read.
 * Faults are added without a lock, so script them before other threads use the object.
 */
#include "platform/fake/FakePlatform.h"

#include "platform/ErrorText.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <stdexcept>

#include "platform/WebAddress.h"
#include "platform/WritableProbe.h"
#include "platform/fake/HookedNewFile.h"

namespace vel {

namespace {

std::string Lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 can have.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

int FakePlatform::Calls(FakeOp op) const {
  const std::lock_guard<std::mutex> lock(hitMu_);
  // Uses find rather than operator[], which would insert an entry and is not available in a const
  // method; an operation never called gives 0.
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

// The result points into faults_ and is used after the lock is released, so Fail must not run
// until the caller is done with it: growing the vector can move its elements.
const Fault* FakePlatform::Hit(FakeOp op, const std::string& path, const std::string& otherPath) {
  const std::lock_guard<std::mutex> lock(hitMu_);
  // Counted before any matching, so nthCall numbers the calls of op on all paths, those that fail
  // included. With FailNthCall(op, 2) the first call passes, the second fails and brings times to
  // 0, and the third passes.
  const int call = ++calls_[op];
  for (Fault& f : faults_) {
    if (f.op != op || f.times == 0) continue;
    if (f.nthCall > 0 && f.nthCall != call) continue;
    if (!f.path.empty() && f.path != path && f.path != otherPath) continue;
    // Only a positive count is used up; -1 stays and keeps failing. The first match in the order
    // of Fail calls wins, so later faults keep their times.
    if (f.times > 0) --f.times;
    return &f;
  }
  return nullptr;
}

void FakePlatform::SetRegistryString(const std::string& key, const std::string& name,
                                     const std::string& value) {
  // Key and name are lowered here and again on reading, since registry names ignore case: "Path"
  // and "PATH" meet in one entry. The value keeps its case.
  registry_[{Lower(key), Lower(name)}] = value;
}

void FakePlatform::SetRegistryWrongType(const std::string& key, const std::string& name) {
  // An entry without a value marks the wrong type, which differs from having no entry at all. A
  // later SetRegistryString for the same name replaces the mark.
  registry_[{Lower(key), Lower(name)}] = std::nullopt;
}

namespace {

FileResult Injected(const Fault& f) { return FileResult::Failed(f.error, GermanErrorText(f.error)); }

// The caller brings the reason because FileSize puts the error text into a sentence of its own,
// while the others pass it plain.
template <class T>
FileValue<T> InjectedValue(const Fault& f, std::string reason) {
  return FileValue<T>::Failed(f.error, std::move(reason));
}

}  // namespace

FileResult FakePlatform::DeleteFile(const std::string& path) {
  if (const Fault* f = Hit(FakeOp::Delete, path)) return Injected(*f);
  // The class name is needed here and in the other overrides: an unqualified call would dispatch
  // back to this override and recurse without end.
  return NativePlatform::DeleteFile(path);
}

FileResult FakePlatform::ForceDirectories(const std::string& path) {
  if (const Fault* f = Hit(FakeOp::ForceDirectories, path))
    return FileResult::Failed(f->error, "Verzeichnis '" + path + "' kann nicht erstellt werden");
  return NativePlatform::ForceDirectories(path);
}

FileValue<std::uint64_t> FakePlatform::FileSize(const std::string& path) {
  if (const Fault* f = Hit(FakeOp::FileSize, path))
    return InjectedValue<std::uint64_t>(*f, "Datei " + path + " kann nicht geöffnet werden. " +
                                                GermanErrorText(f->error));
  return NativePlatform::FileSize(path);
}

FileResult FakePlatform::SetFileMode(const std::string& path, std::uint32_t mode) {
  if (const Fault* f = Hit(FakeOp::SetFileMode, path)) return Injected(*f);
  return NativePlatform::SetFileMode(path, mode);
}

FileResult FakePlatform::SyncFile(const std::string& path) {
  if (const Fault* f = Hit(FakeOp::SyncFile, path)) return Injected(*f);
  return NativePlatform::SyncFile(path);
}

FileResult FakePlatform::SyncFileSystems(const std::vector<std::string>& paths) {
  // Each path is a Hit of its own, so three paths without a fault raise the count by three. The
  // first fault ends the loop before anything is synced.
  for (const std::string& path : paths)
    if (const Fault* f = Hit(FakeOp::SyncFileSystems, path)) return Injected(*f);
  return NativePlatform::SyncFileSystems(paths);
}

FileValue<std::string> FakePlatform::CreateTempFile(const std::string& dir, const std::string& prefix) {
  if (const Fault* f = Hit(FakeOp::CreateTempFile, dir))
    return InjectedValue<std::string>(*f, GermanErrorText(f->error));
  return NativePlatform::CreateTempFile(dir, prefix);
}

FileResult FakePlatform::OpenForDownload(const std::string& path, int& fd) {
  // Set before the fault check, so a scripted failure never leaves the caller with an old
  // descriptor.
  fd = -1;
  if (const Fault* f = Hit(FakeOp::OpenForDownload, path)) return Injected(*f);
  return NativePlatform::OpenForDownload(path, fd);
}

FileValue<std::uint64_t> FakePlatform::OpenForResume(const std::string& path, std::uint64_t keep,
                                                     int& fd) {
  fd = -1;
  if (const Fault* f = Hit(FakeOp::OpenForResume, path))
    return InjectedValue<std::uint64_t>(*f, GermanErrorText(f->error));
  return NativePlatform::OpenForResume(path, keep, fd);
}

FileResult FakePlatform::CloseDownload(int fd, const std::string& path) {
  if (const Fault* f = Hit(FakeOp::CloseDownload, path)) {
    // The real close still runs so that fd is not left open; its own result is dropped in favour
    // of the fault.
    NativePlatform::CloseDownload(fd, path);
    return Injected(*f);
  }
  return NativePlatform::CloseDownload(fd, path);
}

FileMapping FakePlatform::MapForReading(const std::string& path) {
  if (const Fault* f = Hit(FakeOp::MapForReading, path)) return FileMapping{nullptr, Injected(*f)};
  return NativePlatform::MapForReading(path);
}

FileResult FakePlatform::ReadInPieces(const std::string& path,
                                      const std::function<void(const char*, std::size_t)>& take) {
  if (const Fault* f = Hit(FakeOp::ReadInPieces, path)) return Injected(*f);
  return NativePlatform::ReadInPieces(path, take);
}

// Two operations can fail here: MapNewFile at once, before a file is made, and FinishNewFile later
// through the hook. The hook keeps its own copy of path but only a pointer to this object, which
// must therefore still exist when the file is finished.
NewFileMapping FakePlatform::MapNewFile(const std::string& path, std::uint64_t size) {
  if (const Fault* f = Hit(FakeOp::MapNewFile, path)) return NewFileMapping{nullptr, Injected(*f)};
  NewFileMapping mapping = NativePlatform::MapNewFile(path, size);
  // The fault is looked for when the file is finished, so that a test can fail the n-th
  // Finish however the mappings were made.
  HookedNewFile::Wrap(mapping, [this, path](FileResult finished) {
    if (const Fault* f = Hit(FakeOp::FinishNewFile, path)) return Injected(*f);
    return finished;
  });
  return mapping;
}

FileResult FakePlatform::WriteNewFile(const std::string& path, const std::string& content) {
  if (const Fault* f = Hit(FakeOp::WriteFile, path)) return Injected(*f);
  return NativePlatform::WriteNewFile(path, content);
}

// The longest matching folder wins, so with "/a" and "/a/b" in devices, "/a/b/c" gives "/a/b". The
// added '/' keeps "/ab" from counting as inside "/a".
std::string FakePlatform::DeviceFolder(const std::string& path) const {
  std::string found;
  for (const auto& [folder, device] : devices)
    if ((path == folder || path.rfind(folder + "/", 0) == 0) && folder.size() > found.size())
      found = folder;
  return found;
}

EntryFacts FakePlatform::Examine(const std::string& path) {
  EntryFacts facts = NativePlatform::Examine(path);
  const std::string folder = DeviceFolder(path);
  // An entry that is missing or unreachable keeps the real facts, as it has no device to report.
  if (!folder.empty() && facts.kind != EntryFacts::Kind::Missing &&
      facts.kind != EntryFacts::Kind::Unreachable)
    facts.device = devices.at(folder);
  return facts;
}

FileResult FakePlatform::RenameFile(const std::string& from, const std::string& to) {
  if (const Fault* f = Hit(FakeOp::Rename, from, to)) return Injected(*f);
  // Compares folder keys, not device numbers, so two folders given the same number still count as
  // separate file systems. A scripted fault comes first, and a rename refused here has already
  // been counted.
  if (DeviceFolder(from) != DeviceFolder(to)) return FileResult::Failed(EXDEV, GermanErrorText(EXDEV));
  return NativePlatform::RenameFile(from, to);
}

FileResult FakePlatform::MakeSymbolicLink(const std::string& content, const std::string& path) {
  if (const Fault* f = Hit(FakeOp::SymbolicLink, path)) return Injected(*f);
  return NativePlatform::MakeSymbolicLink(content, path);
}

FileResult FakePlatform::LinkFile(const std::string& existing, const std::string& link) {
  if (const Fault* f = Hit(FakeOp::Link, existing, link)) {
    // EOPNOTSUPP stands for a file system without hard links.
    FileResult failed = Injected(*f);
    failed.unsupported = f->error == EOPNOTSUPP;
    return failed;
  }
  if (DeviceFolder(existing) != DeviceFolder(link))
    return FileResult::Failed(EXDEV, GermanErrorText(EXDEV));
  return NativePlatform::LinkFile(existing, link);
}

FileResult FakePlatform::MakeDirectory(const std::string& dir) {
  if (const Fault* f = Hit(FakeOp::MakeDirectory, dir)) return Injected(*f);
  return NativePlatform::MakeDirectory(dir);
}

FileResult FakePlatform::RemoveFile(const std::string& path) {
  // Shares FakeOp::Delete with DeleteFile, so nthCall and Calls number both kinds together.
  if (const Fault* f = Hit(FakeOp::Delete, path)) return Injected(*f);
  return NativePlatform::RemoveFile(path);
}

FileResult FakePlatform::RemoveEmptyDirectory(const std::string& dir) {
  if (const Fault* f = Hit(FakeOp::RemoveDirectory, dir)) return Injected(*f);
  return NativePlatform::RemoveEmptyDirectory(dir);
}

FileResult FakePlatform::SyncDirectory(const std::string& dir) {
  if (const Fault* f = Hit(FakeOp::SyncDirectory, dir)) return Injected(*f);
  return NativePlatform::SyncDirectory(dir);
}

std::optional<std::uint64_t> FakePlatform::FreeSpace(const std::string& path) {
  // The device's own figure goes before the general freeSpace, and the real one comes last. A
  // scripted 0 is still an answer, because the test is whether the optional holds a value.
  if (const auto it = freeSpaceOn.find(DeviceFolder(path)); it != freeSpaceOn.end())
    return it->second;
  return freeSpace ? freeSpace : NativePlatform::FreeSpace(path);
}

LockAttempt FakePlatform::LockFile(const std::string& path) {
  // Only whether a fault matches counts here; its error number is not used.
  if (Hit(FakeOp::Lock, path)) return LockAttempt{LockState::Busy, nullptr, ""};
  return NativePlatform::LockFile(path);
}

std::string FakePlatform::OwnProgramFile() {
  return ownProgramFile.empty() ? NativePlatform::OwnProgramFile() : ownProgramFile;
}

std::optional<FileVersion> FakePlatform::ReadVersionResource(const std::string& path) {
  auto it = versions.find(path);
  // An entry holding nothing is itself the answer, a file without a version; only a path with no
  // entry is read for real.
  return it != versions.end() ? it->second : NativePlatform::ReadVersionResource(path);
}

std::optional<std::string> FakePlatform::ReadRegistryString(const std::string& key,
                                                            const std::string& valueName) {
  auto it = registry_.find({Lower(key), Lower(valueName)});
  if (it == registry_.end()) return std::nullopt;
  if (!it->second) throw std::runtime_error("Ungültiger Datentyp für '" + valueName + "'");
  return it->second;
}

bool FakePlatform::ShellOpen(const std::string& fileOrUrl) {
  shellOpens.push_back(fileOrUrl);
  return shellOpenResult;
}

bool FakePlatform::OpenUrl(const std::string& url) {
  // Recorded before the address is checked, so refused calls appear too.
  urlOpens.push_back(url);
  return IsWebAddress(url) && openUrlResult;
}

FileResult FakePlatform::ProbeWritable(const std::string& dir) {
  probes.push_back(dir);
  // The folder must be spelled exactly as in unwritable; "/a/" does not match "/a".
  if (auto it = unwritable.find(dir); it != unwritable.end())
    return FileResult::Failed(it->second, WriteRefusalText(*this, it->second));
  return NativePlatform::ProbeWritable(dir);
}

FileResult FakePlatform::RestartElevated(const std::vector<std::string>& args) {
  restarts.push_back({OwnProgramFile(), args});
  // Runs before restartResult is read, so the callback can still choose the result of this very
  // call.
  if (onRestart) onRestart();
  return restartResult;
}

void FakePlatform::Sleep(unsigned milliseconds) {
  sleeps.push_back(milliseconds);
  if (reallySleep) NativePlatform::Sleep(milliseconds);
  // Comes after the recording and any real wait, so the callback finds this sleep as the last
  // entry of sleeps.
  if (onSleep) onSleep(milliseconds);
}

}  // namespace vel
