#pragma once
// The update engine. Its state lives at module level for the whole process; the
// class itself carries none, so every TUpdate object sees the same state.

#include <string>

#include "engine/UpdateTypes.h"

namespace vel {

class TUpdate {
 public:
  // Asks the update server and reads its answer into the engine state. False when the
  // request failed or the answer cannot be used: not update information, a file list
  // that is cut or malformed, or, with public keys built in, no valid signature, an
  // expired answer, an entry without size and hash, or anything of the file list that
  // would not be read (GetErrorText says why in German; the local version is read anew,
  // the rest stays). A "Branding" value of the wrong type and a temporary file that cannot be
  // written are thrown as std::runtime_error. The file list is appended to, and its
  // target paths have "%VELLUMARK_PATH%" expanded and "\" turned into "/".
  bool LoadUpdateInformation(const std::string& programFile);

  std::string GetErrorText() const;
  std::string GetNewVersion() const;
  std::string GetInfo() const;  // UTF-8; version, website and file names are the server's bytes
  std::string GetUpdateWebsite() const;
  // The engine's own list, shared: changes through it are changes in the engine.
  TUpdateFiles& GetUpdateFiles();

  // Full name of a newly created empty temporary file, or "".
  std::string GetTempFile(const std::string& name);

  std::string ReadFileVersion(const std::string& fileName);
  bool IsVersionLower(const std::string& a, const std::string& b);
  bool IsUpdateNeeded();
};

// The update server host ("host" or "host:port") that requests go to. The built-in
// value comes from the build; tests point it at their own server.
const std::string& UpdateServerHost();
void SetUpdateServerHost(const std::string& host);

// Clears the module state (versions, texts, file list); for tests.
void ResetUpdateState();

}  // namespace vel
