/*
 * Creates a uniquely named directory for a test, works with files inside it and deletes the whole
 * tree on destruction. The constructor fixes the location once, both as a path and as a string
 * ending in '/', and the member functions build on these two forms. The free functions read, write
 * and inspect files anywhere, and throw on failure so that a broken setup does not pass for a test
 * result.
 */
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <stdexcept>

namespace vel::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // As mkdtemp does it, and on Windows too: a new name until one is free, owner only.
  static std::mutex mu;
  // The generator is shared by all TempDir objects, and drawing from it changes its state.
  std::lock_guard<std::mutex> lock(mu);
  static std::mt19937_64 random(std::random_device{}() ^
                                static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "vel-test-";
    // sizeof counts the terminating zero, so one is taken off: the index runs from 0 to 61 over 62
    // characters.
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    std::error_code ec;
    // False both for an existing name and for an error, so a directory is adopted only if this
    // very call made it.
    if (!fs::create_directory(base / name, ec)) continue;
    fs::permissions(base / name, fs::perms::owner_all, ec);
    dir_ = base / name;
    path_ = dir_.generic_string() + "/";
    return;
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string full = File(name);
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& content, unsigned mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  // Set after writing, so that a mode without write permission, such as 0444, does not block the
  // write itself.
  fs::permissions(path, static_cast<fs::perms>(mode));
}

unsigned ModeOf(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) throw std::runtime_error("cannot stat " + path);
  // The mask keeps the nine rwx bits plus setuid, setgid and sticky.
  return static_cast<unsigned>(status.permissions()) & 07777;
}

}  // namespace vel::test
