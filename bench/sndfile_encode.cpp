// The baseline of the MP3 bench row: a WAVE file encoded to MP3 with
// libsndfile alone, at the bit rate and constant mode sondrel's MP3 writer sets.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sondrel_sndfile_encode in.wav out.mp3 KBPS\n");
    return 2;
  }
  SF_INFO in{};
  SNDFILE* input = sf_open(argv[1], SFM_READ, &in);
  if (input == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  SF_INFO out{};
  out.samplerate = in.samplerate;
  out.channels = in.channels;
  out.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  SNDFILE* output = sf_open(argv[2], SFM_WRITE, &out);
  if (output == nullptr) {
    std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(nullptr));
    return 1;
  }
  // The level that libsndfile maps to KBPS (MPEG 2.5's 8 to 64 kb/s at 8000 Hz).
  const double kbps = std::atof(argv[3]);
  double level = (64 - (kbps + 0.5)) / (64 - 8);
  sf_command(output, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  int mode = SF_BITRATE_MODE_CONSTANT;
  sf_command(output, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
  std::vector<short> block(std::size_t{64} * 1024 * static_cast<std::size_t>(in.channels));
  sf_count_t frames = 0;
  while ((frames = sf_readf_short(input, block.data(), 64 * 1024)) > 0) {
    if (sf_writef_short(output, block.data(), frames) != frames) return 1;
  }
  sf_close(input);
  return sf_close(output) == 0 ? 0 : 1;
}
