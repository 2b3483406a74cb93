#pragma once
// A fresh directory under the system temp directory, removed with everything in it
// when the object goes, and the few file helpers the tests of every area share.

#include <filesystem>
#include <string>
#include <vector>

namespace vel::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, with a trailing '/'.
  const std::string& Path() const { return path_; }
  // Path() + name.
  std::string File(const std::string& name) const { return path_ + name; }
  // Writes bytes to Path() + name (creating missing directories); returns the full name.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // Names of the entries directly in the directory, sorted.
  std::vector<std::string> List() const;

  // The same directory without the trailing '/', for tests that join paths as
  // std::filesystem does.
  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path operator/(const std::string& relative) const { return dir_ / relative; }

 private:
  std::string path_;
  std::filesystem::path dir_;
};

// The whole content of a file; throws when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Writes content to path, creating missing directories, and gives it the permission bits
// mode whatever the umask; throws when the file cannot be made.
void WriteFile(const std::filesystem::path& path, const std::string& content, unsigned mode = 0644);

// The permission bits of path itself (a symbolic link is not followed); throws when it is
// missing.
unsigned ModeOf(const std::string& path);

}  // namespace vel::test
