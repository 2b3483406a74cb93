#include "platform/fake/FakePlatform.h"

#include "platform/ErrorText.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/WebAddress.h"

namespace vel {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Writes the first half of source to target, as an interrupted copy would leave it.
void WriteHalf(const std::string& source, const std::string& target, bool failIfExists) {
  if (failIfExists && std::ifstream(target)) return;
  std::ifstream in(source, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(target, std::ios::binary | std::ios::trunc) << content.substr(0, content.size() / 2);
}

}  // namespace

int FakePlatform::Calls(FakeOp op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

const Fault* FakePlatform::Hit(FakeOp op, const std::string& path, const std::string& otherPath) {
  const int call = ++calls_[op];
  for (Fault& f : faults_) {
    if (f.op != op || f.times == 0) continue;
    if (f.nthCall > 0 && f.nthCall != call) continue;
    if (!f.path.empty() && f.path != path && f.path != otherPath) continue;
    if (f.times > 0) --f.times;
    errno = f.error;  // for callers that ask the system why a Boolean call failed
    return &f;
  }
  return nullptr;
}

void FakePlatform::SetRegistryString(const std::string& key, const std::string& name,
                                     const std::string& value) {
  registry_[{Lower(key), Lower(name)}] = value;
}

void FakePlatform::SetRegistryWrongType(const std::string& key, const std::string& name) {
  registry_[{Lower(key), Lower(name)}] = std::nullopt;
}

bool FakePlatform::DeleteFile(const std::string& path) {
  if (Hit(FakeOp::Delete, path)) return false;
  return NativePlatform::DeleteFile(path);
}

bool FakePlatform::CopyFile(const std::string& source, const std::string& target,
                            bool failIfExists) {
  if (const Fault* f = Hit(FakeOp::Copy, source, target)) {
    if (f->shortCopy) WriteHalf(source, target, failIfExists);
    return false;
  }
  return NativePlatform::CopyFile(source, target, failIfExists);
}

void FakePlatform::ForceDirectories(const std::string& path) {
  if (Hit(FakeOp::ForceDirectories, path))
    throw std::runtime_error("Verzeichnis '" + path + "' kann nicht erstellt werden");
  NativePlatform::ForceDirectories(path);
}

std::uint64_t FakePlatform::FileSize(const std::string& path) {
  if (Hit(FakeOp::FileSize, path))
    throw std::runtime_error("Datei " + path + " kann nicht geöffnet werden.");
  return NativePlatform::FileSize(path);
}

bool FakePlatform::SetFileMode(const std::string& path, std::uint32_t mode) {
  if (Hit(FakeOp::SetFileMode, path)) return false;
  return NativePlatform::SetFileMode(path, mode);
}

bool FakePlatform::SyncFile(const std::string& path) {
  if (Hit(FakeOp::SyncFile, path)) return false;
  return NativePlatform::SyncFile(path);
}

bool FakePlatform::SyncFileSystems(const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (Hit(FakeOp::SyncFileSystems, path)) return false;
  return NativePlatform::SyncFileSystems(paths);
}

std::string FakePlatform::CreateTempFile(const std::string& dir, const std::string& prefix) {
  if (Hit(FakeOp::CreateTempFile, dir)) return "";
  return NativePlatform::CreateTempFile(dir, prefix);
}

namespace {

FileResult Injected(const Fault& f) { return FileResult{false, f.error, GermanErrorText(f.error)}; }

}  // namespace

FileResult FakePlatform::OpenForDownload(const std::string& path, int& fd) {
  fd = -1;
  if (const Fault* f = Hit(FakeOp::OpenForDownload, path)) return Injected(*f);
  return NativePlatform::OpenForDownload(path, fd);
}

FileResult FakePlatform::CloseDownload(int fd, const std::string& path) {
  if (const Fault* f = Hit(FakeOp::CloseDownload, path)) {
    NativePlatform::CloseDownload(fd, path);
    return Injected(*f);
  }
  return NativePlatform::CloseDownload(fd, path);
}

FileResult FakePlatform::WriteNewFile(const std::string& path, const std::string& content) {
  if (const Fault* f = Hit(FakeOp::WriteFile, path)) return Injected(*f);
  return NativePlatform::WriteNewFile(path, content);
}

FileResult FakePlatform::RenameFile(const std::string& from, const std::string& to) {
  if (const Fault* f = Hit(FakeOp::Rename, from, to)) return Injected(*f);
  return NativePlatform::RenameFile(from, to);
}

FileResult FakePlatform::LinkFile(const std::string& existing, const std::string& link) {
  if (const Fault* f = Hit(FakeOp::Link, existing, link)) {
    // EOPNOTSUPP stands for a file system without hard links.
    FileResult failed = Injected(*f);
    failed.unsupported = f->error == EOPNOTSUPP;
    return failed;
  }
  return NativePlatform::LinkFile(existing, link);
}

FileResult FakePlatform::MakeDirectory(const std::string& dir) {
  if (const Fault* f = Hit(FakeOp::MakeDirectory, dir)) return Injected(*f);
  return NativePlatform::MakeDirectory(dir);
}

FileResult FakePlatform::RemoveFile(const std::string& path) {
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
  return freeSpace ? freeSpace : NativePlatform::FreeSpace(path);
}

LockAttempt FakePlatform::LockFile(const std::string& path) {
  if (Hit(FakeOp::Lock, path)) return LockAttempt{LockState::Busy, nullptr, ""};
  return NativePlatform::LockFile(path);
}

std::string FakePlatform::OwnProgramFile() {
  return ownProgramFile.empty() ? NativePlatform::OwnProgramFile() : ownProgramFile;
}

std::optional<FileVersion> FakePlatform::ReadVersionResource(const std::string& path) {
  auto it = versions.find(path);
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
  urlOpens.push_back(url);
  return IsWebAddress(url) && openUrlResult;
}

void FakePlatform::Sleep(unsigned milliseconds) {
  sleeps.push_back(milliseconds);
  if (reallySleep) NativePlatform::Sleep(milliseconds);
  if (onSleep) onSleep(milliseconds);
}

MsgResult FakePlatform::MessageBox(const std::string& text, const std::string& caption,
                                   MsgIcon icon, MsgButtons buttons) {
  messages.push_back({text, caption, icon, buttons, false});
  if (buttons == MsgButtons::Ok) return MsgResult::Ok;
  if (answers.empty()) return MsgResult::No;
  MsgResult answer = answers.front();
  answers.pop_front();
  return answer;
}

void FakePlatform::ShowMessage(const std::string& text) {
  messages.push_back({text, ApplicationTitle(OwnProgramFile()), MsgIcon::Information,
                      MsgButtons::Ok, true});
}

void FakePlatform::SetClipboardText(const std::string& text) {
  if (clipboardFails) throw std::runtime_error("Die Zwischenablage ist nicht verfügbar");
  clipboard.push_back(text);
}

}  // namespace vel
