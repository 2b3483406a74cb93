/*
 * Creates the test's folders and redirects TMPDIR and the umask for the whole process, then puts
 * both back on destruction.
 */
#include "TempTree.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace vel::test {

TempTree::TempTree() : root_(std::filesystem::canonical(dir_.Path()).string() + "/") {
  for (const std::string& dir : {Prog(), Tmp(), Srv()}) std::filesystem::create_directories(dir);
  if (const char* old = std::getenv("TMPDIR")) {
    hadTmpdir_ = true;
    // Copied, because the setenv below may invalidate the pointer from getenv.
    oldTmpdir_ = old;
  }
  setenv("TMPDIR", Tmp().c_str(), 1);
  oldUmask_ = ::umask(022);
}

TempTree::~TempTree() {
  ::umask(static_cast<mode_t>(oldUmask_));
  if (hadTmpdir_)
    setenv("TMPDIR", oldTmpdir_.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace vel::test
