/*
 * Hands calls from the threads that post them to the thread that handles the window's events,
 * through one queue and two counters under one mutex.
 */
#include "tests/wizard/TestView.h"

namespace vel::test {

void TestView::Post(std::function<void()> call) {
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back(std::move(call));
  const std::uint64_t ticket = ++postedCount_;
  posted_.notify_one();
  // Calls run in posting order, so the count reaches this ticket only once this call is done: the
  // third post waits for 3.
  if (lockstep) handled_.wait(lock, [&] { return handledCount_ >= ticket; });
}

void TestView::ProcessEvents(bool wait) {
  for (bool first = true;; first = false) {
    std::function<void()> call;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wait && first) posted_.wait(lock, [this] { return !queue_.empty(); });
      if (queue_.empty()) return;
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    call();
    if (whileHandlingEvents) whileHandlingEvents();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++handledCount_;
    }
    handled_.notify_all();
  }
}

}  // namespace vel::test
