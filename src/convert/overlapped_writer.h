// Writes one buffer on a second thread while the caller decodes the next one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "convert/atomic_output.h"
#include "convert/thread_budget.h"

namespace sondrel {

// The caller alternates between two buffers: submit() waits until the write
// handed over before has finished, so the buffer before that one is free again.
// Writes happen in submission order, to the same output, one at a time.
//
// The output may also be any sink that returns an error number: a stage that
// filters the buffer and hands the result on to a writer of its own.
class OverlappedWriter {
 public:
  using Sink = std::function<int(std::span<const std::byte>)>;

  explicit OverlappedWriter(AtomicOutput& output)
      : sink_([&output](std::span<const std::byte> bytes) { return output.write(bytes); }) {}
  explicit OverlappedWriter(Sink sink) : sink_(std::move(sink)) {}
  OverlappedWriter(const OverlappedWriter&) = delete;
  OverlappedWriter& operator=(const OverlappedWriter&) = delete;
  ~OverlappedWriter();

  // Starts the writing thread, when `budget` (if any) has a thread left and the
  // system gives one. False otherwise: submit() then writes at once on the
  // caller's thread.
  bool start(ThreadBudget* budget);
  // Returns the error of the write before (0 if none) and hands `bytes` over,
  // unless that write failed.
  int submit(std::span<const std::byte> bytes);
  // Waits for the last write and returns its error, 0 if none.
  int finish();

 private:
  void run();

  Sink sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::span<const std::byte> pending_;
  bool busy_ = false;
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;
  ThreadBudget* budget_ = nullptr;  // given its thread back when the thread ends
};

}  // namespace sondrel
