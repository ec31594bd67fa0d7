// Converting several files at once while their results come out in input order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cli/batch_plan.h"
#include "convert/conversion_buffers.h"
#include "convert/conversion_result.h"
#include "convert/thread_budget.h"

namespace sondrel {

// What became of one planned file.
struct JobOutcome {
  PlannedFile file;
  ConversionResult result;
  bool outOfMemory = false;  // the conversion could not get its buffers
};

using JobWork = std::function<ConversionResult(const PlannedFile&, ConversionBuffers&)>;

// Runs `work` for each submitted file on a pool of threads, each with its own
// buffers, and hands the outcomes back in submission order. Only a window of
// files is held at a time, so memory does not grow with the batch. Files that
// are not conversions (collisions, failed searches) pass straight through.
class JobScheduler {
 public:
  // Starts up to `workers` threads, as many as the system gives; with none, each
  // file is converted on the calling thread as it is submitted. Each file in
  // conversion counts against `threads`, from which its helper stages are taken.
  JobScheduler(unsigned workers, ThreadBudget& threads, JobWork work);
  JobScheduler(const JobScheduler&) = delete;
  JobScheduler& operator=(const JobScheduler&) = delete;
  ~JobScheduler();  // stops taking files and waits for the conversions under way

  // False while the window is full: take outcomes first.
  bool has_room() const;
  void submit(PlannedFile file);
  // No more files will come.
  void close();
  // The next outcome in submission order, waiting for it at most `wait`.
  std::optional<JobOutcome> take_next(std::chrono::milliseconds wait);
  // Every submitted file's outcome was taken, and no more will come.
  bool finished() const;
  // Starts no further file and waits for those under way; their outcomes stay.
  void stop();
  // Converts one file on the calling thread, outside the order of the others.
  JobOutcome run_here(PlannedFile file);
  // The threads that convert: fewer than asked when the system had no more.
  unsigned workers() const { return static_cast<unsigned>(workers_.size()); }
  // Input bytes converted so far, counted as the conversions go.
  std::uint64_t bytes_converted() const { return bytesConverted_.load(std::memory_order_relaxed); }

 private:
  void run_worker();
  bool should_wake_reporter() const;  // with the lock held
  JobOutcome run(PlannedFile file, ConversionBuffers& buffers);

  JobWork work_;
  ThreadBudget& threads_;
  std::size_t window_;
  mutable std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable outcomeReady_;
  std::deque<std::pair<std::size_t, PlannedFile>> waiting_;
  std::map<std::size_t, JobOutcome> done_;
  std::size_t submitted_ = 0;
  std::size_t nextOut_ = 0;
  std::chrono::steady_clock::time_point lastWake_;  // of the reporting thread
  bool closed_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::atomic<std::uint64_t> bytesConverted_ = 0;
  ConversionBuffers hereBuffers_;  // for run_here(), allocated on first use
};

}  // namespace sondrel
