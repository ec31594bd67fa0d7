// Reading ordinary audio files (WAVE, AIFF, FLAC, ...) through libsndfile, mixed to mono.
#include "audio/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "audio/sndfile_shared.h"

namespace sondrel {

// What libsndfile's callbacks work on: the file, its size, and the read position.
struct SoundFile::Source {
  platform::File* file = nullptr;
  sf_count_t size = 0;
  sf_count_t position = 0;
  std::uint64_t start = 0;
  SNDFILE* sound = nullptr;
  SF_INFO info{};
  // A pipe, which the library reads itself, knowing it cannot go back.
  bool stream = false;
};

namespace {

SoundFile::Source& source_of(void* userData) { return *static_cast<SoundFile::Source*>(userData); }

sf_count_t file_length(void* userData) { return source_of(userData).size; }

sf_count_t seek(sf_count_t offset, int whence, void* userData) {
  SoundFile::Source& source = source_of(userData);
  const sf_count_t target = seek_target(offset, whence, source.position, source.size);
  if (target >= 0) source.position = target;
  return target;
}

sf_count_t read(void* destination, sf_count_t count, void* userData) {
  SoundFile::Source& source = source_of(userData);
  std::size_t got = 0;
  const auto buffer =
      std::span(static_cast<std::byte*>(destination), static_cast<std::size_t>(count));
  if (source.file->read_at(source.start + static_cast<std::uint64_t>(source.position), buffer,
                           got) != 0) {
    return 0;  // libsndfile reports a short read as its own error
  }
  source.position += static_cast<sf_count_t>(got);
  return static_cast<sf_count_t>(got);
}

sf_count_t refuse_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t tell(void* userData) { return source_of(userData).position; }

// What libsndfile reads from a pipe to the end, never going back.
constexpr int kStreamableTypes[] = {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_AIFF,
                                    SF_FORMAT_AU,  SF_FORMAT_W64,   SF_FORMAT_OGG};
constexpr const char* kStreamedTypes =
    "from standard input only WAVE, AIFF, AU, W64 and Ogg are read: save it as a file first";

}  // namespace

SoundFile::SoundFile() : source_(std::make_unique<Source>()) {}

SoundFile::~SoundFile() {
  if (source_->sound != nullptr) {
    sf_close(source_->sound);
  }
}

std::string SoundFile::open_stream(platform::File& file) {
  source_->stream = true;
  source_->info = SF_INFO{};
  {
    const std::lock_guard opening(sndfile_opening_lock());
    source_->sound = sf_open_fd(file.descriptor(), SFM_READ, &source_->info, SF_FALSE);
    if (source_->sound == nullptr) {
      std::string why = sf_strerror(nullptr);
      if (why.ends_with('.')) why.pop_back();
      return why + "; " + kStreamedTypes;
    }
  }
  // Other types open, but their reading needs to go back, and fails or ends
  // early with nothing said.
  const int type = source_->info.format & SF_FORMAT_TYPEMASK;
  if (std::find(std::begin(kStreamableTypes), std::end(kStreamableTypes), type) ==
      std::end(kStreamableTypes)) {
    SF_FORMAT_INFO named{};
    named.format = type;
    const bool known = sf_command(nullptr, SFC_GET_FORMAT_INFO, &named, sizeof named) == 0;
    const std::string name =
        known ? std::string(named.name).substr(0, std::string(named.name).find(' '))
              : std::string("this type");
    sf_close(source_->sound);
    source_->sound = nullptr;
    return name + " from standard input needs a file; save it first";
  }
  return check_opened();
}

std::string SoundFile::open(platform::File& file, std::uint64_t fileBytes, std::uint64_t start) {
  source_->file = &file;
  source_->size = static_cast<sf_count_t>(fileBytes);
  source_->position = 0;
  source_->start = start;
  SF_VIRTUAL_IO io{file_length, seek, read, refuse_write, tell};
  source_->info = SF_INFO{};
  {
    const std::lock_guard opening(sndfile_opening_lock());
    source_->sound = sf_open_virtual(&io, SFM_READ, &source_->info, source_.get());
    if (source_->sound == nullptr) {
      return sf_strerror(nullptr);
    }
  }
  return check_opened();
}

std::string SoundFile::check_opened() {
  // Raw VOX ADPCM is this program's own business, never the library's.
  if ((source_->info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VOX_ADPCM) {
    sf_close(source_->sound);
    source_->sound = nullptr;
    return "VOX ADPCM: decode it without --encode";
  }
  if (source_->info.channels < 1 || source_->info.samplerate < 1) {
    sf_close(source_->sound);
    source_->sound = nullptr;
    return source_->info.channels < 1 ? "no channels" : "no sample rate";
  }
  return {};
}

int SoundFile::sample_rate() const { return source_->info.samplerate; }

std::size_t SoundFile::read_mono(std::span<float> mono, std::vector<float>& interleaved) {
  const auto channels = static_cast<std::size_t>(source_->info.channels);
  interleaved.resize(mono.size() * channels);
  const sf_count_t frames =
      sf_readf_float(source_->sound, interleaved.data(), static_cast<sf_count_t>(mono.size()));
  const auto got = static_cast<std::size_t>(std::max<sf_count_t>(frames, 0));
  if (channels == 1) {
    std::copy_n(interleaved.begin(), got, mono.begin());
    return got;
  }
  const float share = 1.0f / static_cast<float>(channels);
  for (std::size_t frame = 0; frame < got; ++frame) {
    const float* first = interleaved.data() + frame * channels;
    float sum = 0;
    for (std::size_t channel = 0; channel < channels; ++channel) {
      sum += first[channel];
    }
    mono[frame] = sum * share;
  }
  return got;
}

std::string SoundFile::read_error() const {
  return sf_error(source_->sound) == SF_ERR_NO_ERROR ? std::string()
                                                     : std::string(sf_strerror(source_->sound));
}

bool SoundFile::rewind() { return !source_->stream && sf_seek(source_->sound, 0, SEEK_SET) == 0; }

bool reads_mp3() {
  int majorCount = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majorCount, sizeof majorCount);
  for (int i = 0; i < majorCount; ++i) {
    SF_FORMAT_INFO format{};
    format.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof format) == 0 &&
        (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
      return true;
    }
  }
  return false;
}

}  // namespace sondrel
