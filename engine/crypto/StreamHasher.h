#pragma once
// SHA-256 of a byte stream that arrives in pieces, computed beside the one who receives
// it: a stream that may be large is hashed on a thread of its own, in blocks, so that
// hashing overlaps with receiving and writing; a small one is hashed at once, where a
// hand-over would cost more than the hash. Only a few streams of the process are
// threaded at a time (downloads run side by side); the others are hashed at once too.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/crypto/Sha256.h"

namespace vel {

class StreamHasher {
 public:
  // Streams of at most this many bytes (when their size is known) are hashed at once:
  // files of a few MiB arrive side by side, and handing their blocks to threads cost
  // twice the CPU of hashing them where they arrive (200 x 1 MiB on loopback: 0.69 s
  // against 0.35 s); one large file gains from the overlap.
  static constexpr std::uint64_t kInlineLimit = 4 * 1024 * 1024;

  StreamHasher();
  ~StreamHasher();
  StreamHasher(const StreamHasher&) = delete;
  StreamHasher& operator=(const StreamHasher&) = delete;

  // Begins a new digest, dropping whatever was fed before. expectedSize: the stream's
  // size when known.
  void Start(std::optional<std::uint64_t> expectedSize);
  void Update(const char* data, std::size_t size);
  // Waits until every byte fed is hashed; the digest as 64 lowercase hex digits.
  std::string FinishHex();

 private:
  // Small enough that the end of a stream waits little for the last block, large enough
  // that the hand-overs cost little.
  static constexpr std::size_t kBlock = 256 * 1024;
  static constexpr std::size_t kBlocks = 4;  // handed over at most: bounds the memory

  void Work();
  void HandOver();

  Sha256 sha_;  // owned by the worker while a threaded stream runs
  bool threaded_ = false;

  std::vector<char> filling_;  // the block being filled by Update
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::vector<char>> queue_;  // full blocks, oldest first
  std::vector<std::vector<char>> spare_;  // emptied blocks, for reuse
  std::size_t busy_ = 0;                  // blocks queued or being hashed
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace vel
