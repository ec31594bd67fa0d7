// The run's threads, shared by its jobs and the helper stages of large files.
#pragma once

#include <atomic>

namespace sondrel {

// How many threads the run keeps busy at once: one per processor by default.
// A job runs whatever the budget says, since the user asked for it with -j; a
// helper stage (the writer, the high-pass aside, the second decoder)
// gets a thread of its own only while the budget has one left, so that many
// jobs never bring three times their number of threads onto the processors.
class ThreadBudget {
 public:
  explicit ThreadBudget(unsigned threads) : free_(static_cast<int>(threads)) {}
  ThreadBudget(const ThreadBudget&) = delete;
  ThreadBudget& operator=(const ThreadBudget&) = delete;

  void job_started() { free_.fetch_sub(1, std::memory_order_relaxed); }
  void job_ended() { free_.fetch_add(1, std::memory_order_relaxed); }
  // True when a helper may run on a thread of its own; give_back() when it ends.
  bool try_take() {
    int free = free_.load(std::memory_order_relaxed);
    while (free > 0) {
      if (free_.compare_exchange_weak(free, free - 1, std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  void give_back() { free_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<int> free_;
};

}  // namespace sondrel
