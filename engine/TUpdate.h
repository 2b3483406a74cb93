#pragma once
// The update engine. Its state lives at module level for the whole process; the
// class itself carries none of it, so every TUpdate object sees the same state. An
// object carries only whether its requests have been cancelled.

#include <mutex>
#include <string>

#include "engine/UpdateTypes.h"

namespace vel {

class HttpClient;

class TUpdate {
 public:
  TUpdate() = default;
  TUpdate(const TUpdate&) = delete;
  TUpdate& operator=(const TUpdate&) = delete;

  // Asks the update server and reads its answer into the engine state. False when the
  // request failed or the answer cannot be used: not update information, a file list
  // that is cut or malformed, or, with public keys built in, no valid signature, an
  // expired answer, an entry without size and hash, or anything of the file list that
  // would not be read (GetErrorText says why in German; the local version is read anew,
  // the rest stays). A "Branding" value of the wrong type and a temporary file that cannot be
  // written are thrown as std::runtime_error. The file list is appended to, and its
  // target paths have "%VELLUMARK_PATH%" expanded and "\" turned into "/".
  bool LoadUpdateInformation(const std::string& programFile);
  // Thread-safe: ends this object's LoadUpdateInformation under way on another thread
  // within a fraction of a second, and every later one at once: it returns false with the
  // engine state as it was but for the local version (GetErrorText says it was
  // cancelled), unless it had already taken the answer in. To ask again, use a new object.
  void Cancel();

  std::string GetErrorText() const;
  std::string GetNewVersion() const;
  // Every text of the answer in UTF-8 (a server's Windows-1252 turned into it).
  std::string GetInfo() const;
  // "http://" in front of an address the server wrote as "www.…".
  std::string GetUpdateWebsite() const;
  // The engine's own list, shared: changes through it are changes in the engine.
  TUpdateFiles& GetUpdateFiles();

  // Full name of a newly created empty temporary file, or "".
  std::string GetTempFile(const std::string& name);

  std::string ReadFileVersion(const std::string& fileName);
  bool IsVersionLower(const std::string& a, const std::string& b);
  bool IsUpdateNeeded();

 private:
  class ClientInUse;

  std::mutex requestMutex_;
  HttpClient* request_ = nullptr;  // the client of the request under way
  bool cancelled_ = false;
};

// The update server host ("host" or "host:port") that requests go to. The built-in
// value comes from the build; tests point it at their own server.
const std::string& UpdateServerHost();
void SetUpdateServerHost(const std::string& host);

// Clears the module state (versions, texts, file list); for tests.
void ResetUpdateState();

}  // namespace vel
