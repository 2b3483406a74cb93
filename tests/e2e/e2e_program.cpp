// Stands in for the Vellumark program file: it carries a file version (ELF note) and
// prints it, so the installed copy can be told from the new one.
#include <cstdio>

int main() {
  std::puts("Vellumark " VELLUMARK_VERSION);
  return 0;
}
