// Converting several files at once while their results come out in input order.
#include "cli/job_scheduler.h"

#include <exception>
#include <new>
#include <system_error>

#include "convert/conversion_steps.h"

#include "platform/platform.h"

namespace sondrel {

JobScheduler::JobScheduler(unsigned workers, ThreadBudget& threads, JobWork work)
    : work_(std::move(work)), threads_(threads), window_(std::size_t{4} * workers + 16) {
  hereBuffers_.threads = &threads_;
  hereBuffers_.bytesConverted = &bytesConverted_;
  for (unsigned i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { run_worker(); });
    } catch (const std::system_error&) {
      break;  // the system has no more threads: the batch runs on those it has
    }
  }
}

JobScheduler::~JobScheduler() { stop(); }

// Whatever goes wrong inside one conversion ends that file, never the run.
JobOutcome JobScheduler::run(PlannedFile file, ConversionBuffers& buffers) {
  JobOutcome outcome{std::move(file), {}, false};
  threads_.job_started();
  try {
    outcome.result = work_(outcome.file, buffers);
  } catch (const std::bad_alloc&) {
    outcome.outOfMemory = true;
  } catch (const std::system_error& error) {
    outcome.result = failed_result(FailedStep::internal, outcome.file.inputPath,
                                   error.code().value(), error.what());
  } catch (const std::exception& error) {
    outcome.result = failed_result(FailedStep::internal, outcome.file.inputPath, 0, error.what());
  }
  threads_.job_ended();
  return outcome;
}

void JobScheduler::run_worker() {
  // Signals go to the main thread, where they interrupt a blocking write or read.
  platform::keep_signals_off_this_thread();
  ConversionBuffers buffers;
  buffers.threads = &threads_;
  buffers.bytesConverted = &bytesConverted_;
  while (true) {
    std::unique_lock lock(mutex_);
    workAvailable_.wait(lock, [this] { return stopping_ || closed_ || !waiting_.empty(); });
    if (stopping_ || waiting_.empty()) {
      return;
    }
    auto [sequence, file] = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();

    JobOutcome outcome = run(std::move(file), buffers);
    lock.lock();
    if (outcome.outOfMemory) {
      stopping_ = true;  // no further file of the batch is started
      workAvailable_.notify_all();
    }
    done_.emplace(sequence, std::move(outcome));
    if (should_wake_reporter()) {
      lastWake_ = std::chrono::steady_clock::now();
      outcomeReady_.notify_all();
    }
  }
}

// The outcomes are taken in order: one that comes ahead of the next one due
// wakes nobody, who would only find it still missing. Small files end far
// more often than their lines need to be seen, and each wake takes a
// processor from the conversions. So the reporting thread is woken when
// half the window is done, when few files are left waiting to start, or
// when its last wake was more than a moment ago; else the next file to end
// wakes it, or its own wait runs out (JobLoop's tenth of a second).
bool JobScheduler::should_wake_reporter() const {
  constexpr auto kMoment = std::chrono::milliseconds(5);
  if (!done_.contains(nextOut_)) return false;
  return done_.size() >= window_ / 2 || waiting_.size() <= window_ / 4 ||
         std::chrono::steady_clock::now() - lastWake_ >= kMoment;
}

bool JobScheduler::has_room() const {
  const std::lock_guard lock(mutex_);
  return submitted_ - nextOut_ < window_;
}

void JobScheduler::submit(PlannedFile file) {
  const std::lock_guard lock(mutex_);
  const std::size_t sequence = submitted_++;
  if (file.kind != PlannedFile::Kind::convert) {
    done_.emplace(sequence, JobOutcome{std::move(file), {}, false});
    outcomeReady_.notify_all();
    return;
  }
  if (workers_.empty()) {
    // Not one thread could be made: the file is converted here and now.
    done_.emplace(sequence, run(std::move(file), hereBuffers_));
    return;
  }
  waiting_.emplace_back(sequence, std::move(file));
  workAvailable_.notify_one();
}

void JobScheduler::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  workAvailable_.notify_all();
}

std::optional<JobOutcome> JobScheduler::take_next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!outcomeReady_.wait_for(lock, wait, [this] { return done_.contains(nextOut_); })) {
    return std::nullopt;
  }
  auto found = done_.find(nextOut_);
  JobOutcome outcome = std::move(found->second);
  done_.erase(found);
  ++nextOut_;
  return outcome;
}

bool JobScheduler::finished() const {
  const std::lock_guard lock(mutex_);
  return closed_ && nextOut_ == submitted_;
}

JobOutcome JobScheduler::run_here(PlannedFile file) { return run(std::move(file), hereBuffers_); }

void JobScheduler::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    workAvailable_.notify_all();
  }
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

}  // namespace sondrel
