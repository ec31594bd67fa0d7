// What both of libsndfile's users here share: the lock around opening, and seeking a virtual
// stream.
#pragma once

#include <sndfile.h>

#include <cstdio>
#include <mutex>

namespace sondrel {

// libsndfile keeps the error of a failed open in one place for the whole
// process: two streams opened at once could report each other's cause, so
// every open, for reading or writing, holds this one lock.
inline std::mutex& sndfile_opening_lock() {
  static std::mutex lock;
  return lock;
}

// Where a seek of libsndfile's virtual I/O lands, from the stream's position
// and length; -1 before the start.
inline sf_count_t seek_target(sf_count_t offset, int whence, sf_count_t position,
                              sf_count_t length) {
  const sf_count_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? length : 0;
  return base + offset < 0 ? -1 : base + offset;
}

}  // namespace sondrel
