#include "engine/TUpdate.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "engine/http/HttpClient.h"
#include "engine/Expiry.h"
#include "engine/IniFile.h"
#include "engine/PublicKeys.h"
#include "engine/Signature.h"
#include "engine/TextEncoding.h"
#include "engine/UpdateInformation.h"
#include "engine/UpdateRequest.h"
#include "engine/Version.h"
#include "platform/Platform.h"
#include "platform/PathRules.h"
#include "platform/WebAddress.h"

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

// The reason a cancelled request gives.
constexpr const char* kCancelledText = "Die Suche nach Updates wurde abgebrochen";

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

// The answer goes through a temporary file, and what is read is what that file holds.
std::string ThroughTempFile(TUpdate& engine, const std::string& body) {
  std::string name = engine.GetTempFile("vel");
  if (name.empty())
    throw std::runtime_error("Im Verzeichnis \"" + platform().TempDirectory() +
                             "\" kann keine temporäre Datei erstellt werden");
  TempFileRemover remover(name);
  {
    std::ofstream out(NativePath(name), std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Die Datei \"" + name + "\" kann nicht erstellt werden");
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    out.close();
    if (!out) throw std::runtime_error("Die Datei \"" + name + "\" kann nicht geschrieben werden");
  }
  std::ifstream in(NativePath(name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool OnlyBlanks(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::int64_t SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Why an answer cannot be used.
enum class AnswerProblem { None, Signature, NotUpdateInformation, Expiry, FileList };

// What an answer says, once it is known to be usable; nothing of it reaches the engine
// state before every check has passed.
struct Reading : Outcome<AnswerProblem> {
  std::string newVersion, info, updateWebsite;
  TUpdateFiles files;
};

Reading Refused(AnswerProblem kind, std::string reason) {
  Reading r;
  r.kind = kind;
  r.reason = std::move(reason);
  return r;
}

Reading ReadAnswer(std::string_view answer) {
  const std::vector<minisign::PublicKey>& keys = TrustedPublicKeys();
  const bool signedOnly = !keys.empty();
  std::string_view text = answer;
  if (signedOnly) {
    SignatureCheck check = CheckAnswerSignature(answer, keys);
    if (!check) return Refused(AnswerProblem::Signature, std::move(check.reason));
    text = check.signedPart;
  }
  const IniFile ini = IniFile::Parse(text);
  // An empty answer, or a [General] without a version, is how a server says it has
  // nothing to offer; anything else without [General] is not update information.
  if (!ini.HasSection("General") && !OnlyBlanks(text))
    return Refused(AnswerProblem::NotUpdateInformation,
                   "Die Antwort des Update-Servers enthält keine Update-Informationen.");
  if (signedOnly) {
    ExpiryCheck expiry = CheckExpiry(ini.ReadString("General", "Expires"), SecondsNow());
    if (!expiry) return Refused(AnswerProblem::Expiry, std::move(expiry.reason));
  }
  FileEntries entries = ReadUpdateFileEntries(ini, signedOnly);
  if (!entries) return Refused(AnswerProblem::FileList, std::move(entries.reason));
  Reading r;
  // Every text the same way: servers written for the Windows program send Windows-1252.
  const auto general = [&ini](const char* key) {
    return ServerTextToUtf8(ini.ReadString("General", key), IniFile::kMaxValueChars);
  };
  r.newVersion = general("CurrentVersion");
  r.info = general("Info");
  r.updateWebsite = WithWebScheme(general("UpdateWebsite"));
  r.files = std::move(entries.files);
  return r;
}

// Whether later names what kept names: the same URL for the same file, with no hash or
// size the two list differently. Servers in the field list a file twice; it is installed
// once, as a second copy of the same bytes would have left it.
bool Repeats(const rUpdateFiles& kept, const rUpdateFiles& later) {
  return kept.URL == later.URL && PathKey(kept.FileName) == PathKey(later.FileName) &&
         (kept.Sha256.empty() || later.Sha256.empty() || kept.Sha256 == later.Sha256) &&
         (!kept.Size || !later.Size || *kept.Size == *later.Size);
}

// Drops entries that repeat an earlier one of the same answer; what only the repeat
// lists (hash, size, patches) is checked on the one kept. Two entries for one file that
// differ stay, and the run refuses them.
void DropRepeatedEntries(TUpdateFiles& files) {
  TUpdateFiles kept;
  for (rUpdateFiles& entry : files) {
    auto same = std::find_if(kept.begin(), kept.end(), [&](const rUpdateFiles& k) { return Repeats(k, entry); });
    if (same == kept.end()) {
      kept.push_back(std::move(entry));
      continue;
    }
    if (same->Sha256.empty()) same->Sha256 = entry.Sha256;
    if (!same->Size) same->Size = entry.Size;
    for (rUpdatePatch& patch : entry.Patches) {
      const auto listed = [&patch](const rUpdatePatch& p) {
        return p.URL == patch.URL && p.Base == patch.Base && p.Size == patch.Size && p.Sha256 == patch.Sha256;
      };
      if (std::none_of(same->Patches.begin(), same->Patches.end(), listed)) same->Patches.push_back(std::move(patch));
    }
  }
  files = std::move(kept);
}

}  // namespace

// While it lives, Cancel reaches the client; an object cancelled before ends it at once.
class TUpdate::ClientInUse {
 public:
  ClientInUse(TUpdate& engine, HttpClient& client) : engine_(engine) {
    std::lock_guard<std::mutex> lock(engine_.requestMutex_);
    engine_.request_ = &client;
    if (engine_.cancelled_) client.Cancel();
  }
  ~ClientInUse() {
    std::lock_guard<std::mutex> lock(engine_.requestMutex_);
    engine_.request_ = nullptr;
  }
  ClientInUse(const ClientInUse&) = delete;
  ClientInUse& operator=(const ClientInUse&) = delete;

 private:
  TUpdate& engine_;
};

bool TUpdate::LoadUpdateInformation(const std::string& programFile) {
  State& s = state();
  std::optional<std::string> branding = platform().ReadRegistryString("Software\\Vellumark", "Branding");
  s.LocalVersion = ReadFileVersion(programFile);

  std::string body;
  HttpResult result;
  {
    HttpClient client(ProductHttpOptions(HttpUse::UpdateInformation));
    ClientInUse inUse(*this, client);
    result = client.Get(UpdateRequestUrl(UpdateServerHost(), s.LocalVersion, branding.value_or("")), body);
  }
  if (!result) {
    s.LastError = result.reason;
    return false;
  }

  Reading reading = ReadAnswer(ThroughTempFile(*this, body));
  if (!reading) {
    s.LastError = reading.reason;
    return false;
  }
  // Taken in as a whole or not at all: a cancel either comes before this or too late.
  std::lock_guard<std::mutex> lock(requestMutex_);
  if (cancelled_) {
    s.LastError = kCancelledText;
    return false;
  }
  s.NewVersion = std::move(reading.newVersion);
  s.Info = std::move(reading.info);
  s.UpdateWebsite = std::move(reading.updateWebsite);
  const std::string dir = DirectoryPart(programFile);
  for (rUpdateFiles& entry : reading.files) entry.FileName = ExpandTargetPath(entry.FileName, dir);
  DropRepeatedEntries(reading.files);
  for (rUpdateFiles& entry : reading.files) s.UpdateFiles.push_back(std::move(entry));
  return true;
}

void TUpdate::Cancel() {
  std::lock_guard<std::mutex> lock(requestMutex_);
  cancelled_ = true;
  if (request_) request_->Cancel();
}

std::string TUpdate::GetErrorText() const { return state().LastError; }
std::string TUpdate::GetNewVersion() const { return state().NewVersion; }
std::string TUpdate::GetInfo() const { return state().Info; }
std::string TUpdate::GetUpdateWebsite() const { return state().UpdateWebsite; }
TUpdateFiles& TUpdate::GetUpdateFiles() { return state().UpdateFiles; }

std::string TUpdate::GetTempFile(const std::string& name) {
  Platform& p = platform();
  return p.CreateTempFile(p.TempDirectory(), name.substr(0, 3)).value;  // "" on failure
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
