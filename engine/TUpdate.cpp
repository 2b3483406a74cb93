#include "engine/TUpdate.h"

#include <fstream>
#include <optional>
#include <stdexcept>

#include "engine/HttpClient.h"
#include "engine/IniFile.h"
#include "engine/TextEncoding.h"
#include "engine/UpdateInformation.h"
#include "engine/UpdateRequest.h"
#include "engine/Version.h"
#include "platform/Platform.h"

#ifndef VELLUMARK_UPDATE_HOST
#error "VELLUMARK_UPDATE_HOST must name the built-in update server"
#endif

namespace vel {

namespace {

// The engine's state, once per process; every TUpdate object shares it.
struct State {
  std::string LocalVersion;
  std::string NewVersion;
  std::string LastError;
  std::string Info;
  std::string UpdateWebsite;
  TUpdateFiles UpdateFiles;
};

State& state() {
  static State s;
  return s;
}

std::string& serverHost() {
  static std::string host = VELLUMARK_UPDATE_HOST;
  return host;
}

// Removes the temporary file on every way out of the reading.
class TempFileRemover {
 public:
  explicit TempFileRemover(std::string path) : path_(std::move(path)) {}
  ~TempFileRemover() {
    try {
      platform().DeleteFile(path_);
    } catch (...) {
      // A file left in the temp directory is harmless; the answer has been read.
    }
  }
  TempFileRemover(const TempFileRemover&) = delete;
  TempFileRemover& operator=(const TempFileRemover&) = delete;

 private:
  std::string path_;
};

// The answer goes through a temporary file, as the INI reader reads files.
IniFile ReadAnswer(TUpdate& engine, const std::string& body) {
  std::string name = engine.GetTempFile("vel");
  if (name.empty())
    throw std::runtime_error("Im Verzeichnis \"" + platform().TempDirectory() +
                             "\" kann keine temporäre Datei erstellt werden");
  TempFileRemover remover(name);
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Die Datei \"" + name + "\" kann nicht erstellt werden");
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    out.close();
    if (!out) throw std::runtime_error("Die Datei \"" + name + "\" kann nicht geschrieben werden");
  }
  return IniFile::Load(name);
}

}  // namespace

bool TUpdate::LoadUpdateInformation(const std::string& programFile) {
  State& s = state();
  std::optional<std::string> branding = platform().ReadRegistryString("Software\\Vellumark", "Branding");
  s.LocalVersion = ReadFileVersion(programFile);

  std::string body;
  HttpResult result = HttpClient().Get(UpdateRequestUrl(UpdateServerHost(), s.LocalVersion, branding.value_or("")), body);
  if (!result.ok) {
    s.LastError = result.error;
    return false;
  }

  IniFile ini = ReadAnswer(*this, body);
  s.NewVersion = ini.ReadString("General", "CurrentVersion");
  s.Info = ServerTextToUtf8(ini.ReadString("General", "Info"), IniFile::kMaxValueChars);
  s.UpdateWebsite = ini.ReadString("General", "UpdateWebsite");

  for (rUpdateFiles& entry : ReadUpdateFileEntries(ini)) s.UpdateFiles.push_back(std::move(entry));
  const std::string dir = DirectoryPart(programFile);
  for (rUpdateFiles& entry : s.UpdateFiles) entry.FileName = ExpandTargetPath(entry.FileName, dir);
  return true;
}

std::string TUpdate::GetErrorText() const { return state().LastError; }
std::string TUpdate::GetNewVersion() const { return state().NewVersion; }
std::string TUpdate::GetInfo() const { return state().Info; }
std::string TUpdate::GetUpdateWebsite() const { return state().UpdateWebsite; }
TUpdateFiles& TUpdate::GetUpdateFiles() { return state().UpdateFiles; }

std::string TUpdate::GetTempFile(const std::string& name) {
  Platform& p = platform();
  return p.CreateTempFile(p.TempDirectory(), name.substr(0, 3));
}

std::string TUpdate::ReadFileVersion(const std::string& fileName) { return vel::ReadFileVersion(fileName); }

bool TUpdate::IsVersionLower(const std::string& a, const std::string& b) {
  return vel::IsVersionLower(a, b);
}

bool TUpdate::IsUpdateNeeded() { return vel::IsVersionLower(state().LocalVersion, state().NewVersion); }

const std::string& UpdateServerHost() { return serverHost(); }

void SetUpdateServerHost(const std::string& host) { serverHost() = host; }

void ResetUpdateState() { state() = State{}; }

}  // namespace vel
