// Makes one thing durable through the real platform, so that a test can watch from
// outside which system calls that takes:
//   sync_probe directory <dir>   Platform::SyncDirectory
//   sync_probe file <path>       Platform::SyncFile
// Exit code 0 when the platform reports success, 1 when it reports a failure.
#include <cstdio>
#include <string>

#include "platform/Platform.h"

int main(int argc, char** argv) {
  const std::string what = argc == 3 ? argv[1] : "";
  if (what != "directory" && what != "file") {
    std::fprintf(stderr, "usage: sync_probe directory|file <path>\n");
    return 2;
  }
  vel::Platform& os = vel::platform();
  if (what == "directory") {
    const vel::FileResult r = os.SyncDirectory(argv[2]);
    if (!r) std::fprintf(stderr, "SyncDirectory: %s\n", r.reason.c_str());
    return r ? 0 : 1;
  }
  if (!os.SyncFile(argv[2])) {
    std::fprintf(stderr, "SyncFile failed\n");
    return 1;
  }
  return 0;
}
