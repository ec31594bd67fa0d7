// Writes one buffer on a second thread while the caller decodes the next one.
#include "convert/overlapped_writer.h"

#include <system_error>

namespace sondrel {

OverlappedWriter::~OverlappedWriter() {
  if (thread_.joinable()) {
    {
      std::unique_lock lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (budget_ != nullptr) budget_->give_back();
  }
}

bool OverlappedWriter::start(ThreadBudget* budget) {
  if (budget != nullptr && !budget->try_take()) {
    return false;
  }
  try {
    thread_ = std::thread(&OverlappedWriter::run, this);
    budget_ = budget;
    return true;
  } catch (const std::system_error&) {
    if (budget != nullptr) budget->give_back();
    return false;
  }
}

int OverlappedWriter::submit(std::span<const std::byte> bytes) {
  if (!thread_.joinable()) {
    return sink_(bytes);
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  if (error_ != 0) {
    return error_;
  }
  pending_ = bytes;
  busy_ = true;
  lock.unlock();
  changed_.notify_all();
  return 0;
}

int OverlappedWriter::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  return error_;
}

void OverlappedWriter::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (!busy_) {
      return;
    }
    const std::span<const std::byte> bytes = pending_;
    lock.unlock();
    const int error = sink_(bytes);
    lock.lock();
    error_ = error;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace sondrel
