// Converting several files at once while their results come out in input order.
#include "cli/job_scheduler.h"

#include <new>

#include "platform/platform.h"

namespace sondrel {

JobScheduler::JobScheduler(unsigned workers, JobWork work)
    : work_(std::move(work)), window_(std::size_t{4} * workers + 16) {
  for (unsigned i = 0; i < workers; ++i) {
    workers_.emplace_back([this] { run_worker(); });
  }
}

JobScheduler::~JobScheduler() { stop(); }

void JobScheduler::run_worker() {
  // Signals go to the main thread, where they interrupt a blocking write or read.
  platform::keep_signals_off_this_thread();
  ConversionBuffers buffers;
  while (true) {
    std::unique_lock lock(mutex_);
    workAvailable_.wait(lock, [this] { return stopping_ || closed_ || !waiting_.empty(); });
    if (stopping_ || waiting_.empty()) {
      return;
    }
    auto [sequence, file] = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();

    JobOutcome outcome{std::move(file), {}, false};
    try {
      outcome.result = work_(outcome.file, buffers);
    } catch (const std::bad_alloc&) {
      outcome.outOfMemory = true;
    }
    lock.lock();
    if (outcome.outOfMemory) {
      stopping_ = true;  // no further file of the batch is started
      workAvailable_.notify_all();
    }
    done_.emplace(sequence, std::move(outcome));
    outcomeReady_.notify_all();
  }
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

JobOutcome JobScheduler::run_here(PlannedFile file) {
  JobOutcome outcome{std::move(file), {}, false};
  try {
    outcome.result = work_(outcome.file, hereBuffers_);
  } catch (const std::bad_alloc&) {
    outcome.outOfMemory = true;
  }
  return outcome;
}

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
