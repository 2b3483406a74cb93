/*
 * Picks a new file's permission bits from its content's first bytes, not from its name.
 */
#include "install/InstallMode.h"

#include <fstream>

#include "platform/PathRules.h"

namespace vel {

bool StartsAsProgram(const std::string& file) {
  std::ifstream in(NativePath(file), std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  // A file that cannot be opened gives 0 here and so counts as no program.
  const std::streamsize got = in.gcount();
  if (got >= 2 && head[0] == '#' && head[1] == '!') return true;
  return got == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

std::uint32_t NewFileMode(const std::string& contentFile, std::uint32_t umask) {
  const std::uint32_t mode = StartsAsProgram(contentFile) ? 0755 : 0644;
  // With umask 027, 0755 becomes 0750 and 0644 becomes 0640.
  return mode & ~umask & 0777;
}

}  // namespace vel
