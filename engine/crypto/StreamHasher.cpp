#include "engine/crypto/StreamHasher.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vel {

namespace {

// Streams hashed on threads of their own, in the whole process. Several downloads run
// at once; each threaded stream holds up to kBlocks + 1 blocks, so beyond this many the
// others are hashed inline, which the transfers in flight overlap well enough.
constexpr int kThreadedStreams = 4;
std::atomic<int> threadedStreams{0};

bool TakeThreadSlot() {
  int n = threadedStreams.load();
  while (n < kThreadedStreams)
    if (threadedStreams.compare_exchange_weak(n, n + 1)) return true;
  return false;
}

void GiveThreadSlot() { threadedStreams.fetch_sub(1); }

}  // namespace

StreamHasher::StreamHasher() = default;

StreamHasher::~StreamHasher() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (threaded_) GiveThreadSlot();
}

void StreamHasher::Start(std::optional<std::uint64_t> expectedSize) {
  if (threaded_) FinishHex();  // drains what an earlier stream left queued
  sha_.Reset();
  threaded_ = (!expectedSize || *expectedSize > kInlineLimit) && TakeThreadSlot();
  if (threaded_ && !worker_.joinable()) worker_ = std::thread([this] { Work(); });
  filling_.clear();
}

void StreamHasher::Update(const char* data, std::size_t size) {
  if (!threaded_) return sha_.Update(data, size);
  while (size > 0) {
    if (filling_.capacity() < kBlock) filling_.reserve(kBlock);
    const std::size_t take = std::min(size, kBlock - filling_.size());
    filling_.insert(filling_.end(), data, data + take);
    data += take;
    size -= take;
    if (filling_.size() == kBlock) HandOver();
  }
}

void StreamHasher::HandOver() {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [this] { return busy_ < kBlocks; });
  queue_.push_back(std::move(filling_));
  ++busy_;
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    filling_ = {};
  }
  filling_.clear();
  lock.unlock();
  changed_.notify_all();
}

std::string StreamHasher::FinishHex() {
  if (threaded_) {
    if (!filling_.empty()) HandOver();
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [this] { return busy_ == 0; });
    threaded_ = false;
    GiveThreadSlot();
    // The blocks go with the slot: a hasher that waits for its next stream holds none.
    spare_.clear();
    spare_.shrink_to_fit();
    filling_ = {};
  }
  return sha_.FinishHex();
}

void StreamHasher::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    std::vector<char> block = std::move(queue_.front());
    queue_.erase(queue_.begin());
    lock.unlock();
    sha_.Update(block.data(), block.size());
    lock.lock();
    block.clear();
    spare_.push_back(std::move(block));
    --busy_;
    changed_.notify_all();
  }
}

}  // namespace vel
