// Copies a WAVE file's samples into a FLAC file through the static libsndfile, so
// that run_under_wine.sh can show the Windows build writes FLAC a Linux reader takes.
#include <sndfile.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Both files are held by a unique_ptr whose deleter calls sf_close(), so every return from main()
// closes what was opened. The input is opened first because the output takes its sample rate and
// channel count from it. Blocks are then copied until a read gives no frames, and a failure on the
// way prints libsndfile's message and ends with status 1.
struct SoundFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

int fail(const char* what, SNDFILE* file) {
  std::printf("FAIL: %s: %s\n", what, sf_strerror(file));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: flac_write_check input.wav output.flac\n");
    return 2;
  }
  SF_INFO inputInfo{};
  const SoundFile input(sf_open(argv[1], SFM_READ, &inputInfo));
  if (!input) return fail(argv[1], nullptr);
  SF_INFO outputInfo{};
  outputInfo.samplerate = inputInfo.samplerate;
  outputInfo.channels = inputInfo.channels;
  outputInfo.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  const SoundFile output(sf_open(argv[2], SFM_WRITE, &outputInfo));
  if (!output) return fail(argv[2], nullptr);
  // Room for 4096 frames, each one sample per channel: 8192 samples for stereo.
  std::vector<short> samples(4096 * static_cast<std::size_t>(inputInfo.channels));
  while (true) {
    const sf_count_t frames = sf_readf_short(input.get(), samples.data(), 4096);
    if (frames < 0) return fail(argv[1], input.get());
    if (frames == 0) break;
    if (sf_writef_short(output.get(), samples.data(), frames) != frames) {
      return fail(argv[2], output.get());
    }
  }
  // A read of no frames can mean an error as well as the end, so the loop's end alone does not
  // prove a full copy.
  if (sf_error(input.get()) != SF_ERR_NO_ERROR) return fail(argv[1], input.get());
  std::printf("written\n");
  return 0;
}
