// Stands in for Vellumark.exe: carries a version resource and prints its version, so
// the installed copy can be told from the new one.
#include <cstdio>

int main() {
  std::puts("Vellumark " VELLUMARK_VERSION);
  return 0;
}
