#pragma once
// A fresh directory under the system temp directory, removed with everything in it
// when the object goes.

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

 private:
  std::string path_;
};

// The whole content of a file; throws when it cannot be read.
std::string ReadFileBytes(const std::string& path);

}  // namespace vel::test
