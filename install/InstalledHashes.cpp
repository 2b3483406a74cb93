/*
 * Hashes files on the caller's thread and on one helper. Read passes a large file to Work through
 * the single slot job_, and busy_ stays set until that hash is stored, so no waiting job is
 * overwritten. Finish comes after the last Read.
 */
#include "install/InstalledHashes.h"

#include <utility>

#include "engine/crypto/Sha256.h"
#include "platform/Platform.h"

namespace vel {

namespace {

std::string InstalledHash(const std::string& path) {
  Sha256 hash;
  const FileResult read = platform().ReadInPieces(
      path, [&](const char* data, std::size_t size) { hash.Update(data, size); });
  return read ? hash.FinishHex() : "";
}

}  // namespace

void InstalledHashes::Read(std::size_t i, const std::string& target, std::uint64_t size) {
  if (size >= kHandOver) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!busy_) {
      busy_ = true;
      job_ = Job{i, target};
      if (!helper_.joinable()) helper_ = std::thread([this] { Work(); });
      changed_.notify_one();
      return;
    }
  }
  // Large files come here too while the helper is busy. No lock is needed as long as each entry is
  // asked for once: the helper then writes other elements.
  hashes_[i] = InstalledHash(target);
}

void InstalledHashes::Finish() {
  Stop();
  if (error_) std::rethrow_exception(error_);
}

void InstalledHashes::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    changed_.wait(lock, [this] { return job_.has_value() || done_; });
    // Waking without a job means done_ is set; a job handed over before Stop is still hashed
    // first.
    if (!job_) return;
    const Job job = std::move(*job_);
    job_.reset();
    lock.unlock();
    std::string hash;
    std::exception_ptr error;
    try {
      hash = InstalledHash(job.target);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    hashes_[job.entry] = std::move(hash);
    if (error && !error_) error_ = error;
    busy_ = false;
  }
}

void InstalledHashes::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
  }
  changed_.notify_one();
  if (helper_.joinable()) helper_.join();
}

}  // namespace vel
