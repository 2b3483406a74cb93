#pragma once
// The demo update server: answers the updater's update-information request from a
// published folder's update/update.php and serves every file below the folder.

#include <memory>
#include <string>

#include "tools/server/ListenAddress.h"
#include "tools/server/RequestLog.h"

namespace vel::serve {

class GuardedServer;

class UpdateServer {
 public:
  // Throws std::runtime_error when folder is not an existing folder.
  UpdateServer(const std::string& folder, RequestLog& log);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // Returns the bound port (the chosen one for port 0). Throws when it cannot bind.
  int Bind(const ListenAddress& address);
  // Serves until Stop(); returns false when serving failed.
  bool Run();
  // Safe from any thread.
  void Stop();

  const std::string& Root() const { return root_; }

 private:
  std::string root_;
  RequestLog& log_;
  std::unique_ptr<GuardedServer> server_;
};

}  // namespace vel::serve
