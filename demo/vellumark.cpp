// The demo's stand-in for Vellumark: prints the version it carries (the same value
// its version note holds) and where it runs from, so a demo shows what an update did.
#include <unistd.h>

#include <cstdio>
#include <string>

int main() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : "?";
  std::printf("Vellumark %s (%s)\n", VELLUMARK_VERSION, path.c_str());
  return 0;
}
