#pragma once
// The SHA-256 of installed files, each read through once from start to end
// (Platform::ReadInPieces: never through a link, never from a pipe), two at a time: a
// helper thread takes a large file while the caller goes on with the next one, so that
// two cores read and hash. A small file is hashed on the caller's thread, where it is
// asked for: handing it over would cost more than hashing it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vel {

class InstalledHashes {
 public:
  // hashes[i] receives entry i's hash, "" where its file could not be read that way
  // (missing, a link, a folder, a pipe, no permission). hashes keeps its size meanwhile
  // and is read only after Finish.
  explicit InstalledHashes(std::vector<std::string>& hashes) : hashes_(hashes) {}
  ~InstalledHashes() { Stop(); }  // waits for the helper
  InstalledHashes(const InstalledHashes&) = delete;
  InstalledHashes& operator=(const InstalledHashes&) = delete;

  // Entry i's installed file at target, of about size bytes.
  void Read(std::size_t i, const std::string& target, std::uint64_t size);
  // Waits until every file is read; what the helper threw is thrown here.
  void Finish();

 private:
  static constexpr std::uint64_t kHandOver = 256 * 1024;
  struct Job {
    std::size_t entry;
    std::string target;
  };

  void Work();
  void Stop();

  std::vector<std::string>& hashes_;  // each entry written by whoever reads its file
  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<Job> job_;  // handed over, not yet taken
  bool busy_ = false;       // the helper has a file
  bool done_ = false;
  std::exception_ptr error_;
  std::thread helper_;
};

}  // namespace vel
