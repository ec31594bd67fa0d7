// Reading ordinary audio files (WAVE, AIFF, FLAC, ...) through libsndfile, mixed to mono.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sondrel {

// An audio file opened for reading, whatever its container, sample format and
// number of channels. Reads through an already opened platform::File, so that
// the checks made when opening it, and long and wide names, hold here too.
class SoundFile {
 public:
  SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;
  ~SoundFile();

  // Empty on success, otherwise libsndfile's own words for why the file cannot
  // be read as audio. `file` must stay open while this object is used. The
  // audio file starts at byte `start` of `file` and takes `fileBytes`.
  std::string open(platform::File& file, std::uint64_t fileBytes, std::uint64_t start = 0);
  // As open(), for a pipe, which is read once from start to end: only the
  // formats libsndfile reads that way can be, and rewind() fails.
  std::string open_stream(platform::File& file);

  int sample_rate() const;

  // Reads up to mono.size() frames, each the average of its channels, scaled
  // so that full scale is ±1. Returns the frames read: 0 at the end.
  // `interleaved` is working memory, kept by the caller.
  std::size_t read_mono(std::span<float> mono, std::vector<float>& interleaved);
  // Empty, or libsndfile's words for the error that cut the last read short.
  std::string read_error() const;
  // Back to the first frame, for a second pass over the file.
  bool rewind();

  struct Source;

 private:
  // Refuses what the library opened but is not for this program to read.
  std::string check_opened();

  std::unique_ptr<Source> source_;
};

// True when this build's libsndfile reads MPEG audio (MP3): not every build has it.
bool reads_mp3();

}  // namespace sondrel
