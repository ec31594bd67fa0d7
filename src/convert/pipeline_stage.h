// One stage of a conversion's pipeline: a thread fed one buffer at a time.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "convert/thread_budget.h"

namespace sondrel {

// The stage's work takes one buffer and returns an error number, 0 on success.
// The hand-over holds one buffer: submit() waits until the work on the buffer
// handed over before has ended, so a caller that alternates between two
// buffers may fill the one before that again, and memory stays the same
// however far the caller runs ahead. Buffers are worked on in submission order.
//
// A failure stops the stage: an error number is returned by every later
// submit() and by finish(), and no more work is done; an exception
// thrown by the work is thrown again on the caller's thread by the next
// submit() or finish(). A stage that feeds another returns that one's error
// from its work, so a failure anywhere reaches the first caller.
//
// Without a thread (start() not called, or refused) submit() does the work at
// once on the caller's thread. The destructor ends the thread, after the work
// in hand but without starting a buffer still waiting, and joins it: a stage
// left on an early return never outlives the buffers it reads.
template <typename Element>
class PipelineStage {
 public:
  using Work = std::function<int(std::span<const Element>)>;

  explicit PipelineStage(Work work) : work_(std::move(work)) {}
  PipelineStage(const PipelineStage&) = delete;
  PipelineStage& operator=(const PipelineStage&) = delete;
  ~PipelineStage() { stop(); }

  // Starts the stage's thread, when `budget` (if any) has a thread left and
  // the system gives one. False otherwise.
  bool start(ThreadBudget* budget) {
    if (budget != nullptr && !budget->try_take()) {
      return false;
    }
    try {
      thread_ = std::thread(&PipelineStage::run, this);
      budget_ = budget;
      return true;
    } catch (const std::system_error&) {
      if (budget != nullptr) budget->give_back();
      return false;
    }
  }

  // Returns the failure of the work before (0 if none) and hands `buffer`
  // over, unless that work failed.
  int submit(std::span<const Element> buffer) {
    if (!thread_.joinable()) {
      if (error_ == 0) {
        error_ = work_(buffer);
      }
      return error_;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (const int error = failure()) {
      return error;
    }
    pending_ = buffer;
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
    return 0;
  }

  // Whether the work on the last buffer has ended (always, without a thread).
  bool idle() {
    if (!thread_.joinable()) {
      return true;
    }
    std::scoped_lock lock(mutex_);
    return !busy_;
  }

  // Waits for the last buffer's work and returns its failure, 0 if none.
  int finish() {
    if (!thread_.joinable()) {
      return error_;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    return failure();
  }

 private:
  // Called with the lock held.
  int failure() const {
    if (exception_) {
      std::rethrow_exception(exception_);
    }
    return error_;
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return busy_ || stopping_; });
      if (stopping_) {
        return;
      }
      const std::span<const Element> buffer = pending_;
      lock.unlock();
      int error = 0;
      std::exception_ptr exception;
      try {
        error = work_(buffer);
      } catch (...) {
        exception = std::current_exception();
      }
      lock.lock();
      error_ = error;
      exception_ = exception;
      busy_ = false;
      changed_.notify_all();
    }
  }

  void stop() {
    if (!thread_.joinable()) {
      return;
    }
    {
      std::scoped_lock lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (budget_ != nullptr) budget_->give_back();
  }

  Work work_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::span<const Element> pending_;
  bool busy_ = false;
  bool stopping_ = false;
  int error_ = 0;
  std::exception_ptr exception_;
  std::thread thread_;
  ThreadBudget* budget_ = nullptr;  // given its thread back when the thread ends
};

}  // namespace sondrel
