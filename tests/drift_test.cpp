// Recordings from either family of encoders, whole or cut mid-stream, decode without drifting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/encoder.h"
#include "codecs/tables.h"
#include "test_support.h"

namespace sondrel {
namespace {

struct Recording {
  std::string name;
  std::vector<std::int16_t> samples;
  bool isSpeech;
};

std::vector<std::int16_t> tone_sweep() {
  std::vector<std::int16_t> samples(3 * 8000);
  double phase = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double hz = 300.0 + 3100.0 * static_cast<double>(i) / static_cast<double>(samples.size());
    phase += 2 * M_PI * hz / 8000.0;
    samples[i] = static_cast<std::int16_t>(8000 * std::sin(phase));
  }
  return samples;
}

std::vector<std::int16_t> dtmf_digits() {
  const double rows[] = {697, 770, 852, 941};
  const double columns[] = {1209, 1336, 1477};
  std::vector<std::int16_t> samples;
  for (int digit = 0; digit < 12; ++digit) {
    for (int i = 0; i < 800; ++i) {  // 100 ms tone
      const double t = i / 8000.0;
      samples.push_back(
          static_cast<std::int16_t>(5000 * std::sin(2 * M_PI * rows[digit / 3] * t) +
                                    5000 * std::sin(2 * M_PI * columns[digit % 3] * t)));
    }
    samples.insert(samples.end(), 400, 0);  // 50 ms pause
  }
  return samples;
}

std::vector<Recording> corpus() {
  std::vector<Recording> recordings;
  for (const std::string& name : testing::speech_fixture_names()) {
    recordings.push_back({name, testing::load_speech_fixture(name), true});
  }
  recordings.push_back({"tone sweep", tone_sweep(), false});
  recordings.push_back({"DTMF", dtmf_digits(), false});
  return recordings;
}

std::vector<std::uint8_t> encode(const std::vector<std::int16_t>& samples, DifferenceRule rule) {
  std::vector<std::uint8_t> vox(encoded_byte_count(samples.size()));
  AdpcmState state;
  encode_with_rule(samples, vox, state, rule);
  return vox;
}

std::vector<std::int16_t> decode(std::span<const std::uint8_t> vox, bool removeDc) {
  std::vector<std::int16_t> samples(max_decoded_samples(vox.size()));
  AdpcmState state;
  DcBlocker filter = make_dc_blocker(8000);
  samples.resize(decode_vox_chunk(vox, samples, state, removeDc ? &filter : nullptr, false));
  return samples;
}

struct Measurement {
  double filtered;
  double exact;
};

// SNR of a recording encoded by `rule`, decoded from byte `cutByte` on.
Measurement measure(const Recording& recording, DifferenceRule rule, std::size_t cutByte) {
  const auto vox = encode(recording.samples, rule);
  const auto tail = std::span(vox).subspan(cutByte);
  const std::vector<std::int16_t> original(
      recording.samples.begin() + static_cast<std::ptrdiff_t>(2 * cutByte),
      recording.samples.end());
  return {testing::snr_db(original, decode(tail, true)),
          testing::snr_db(original, decode(tail, false))};
}

TEST(Drift, BothEncoderFamiliesDecodeCleanlyWholeAndCut) {
  struct Family {
    const char* name;
    DifferenceRule rule;
  };
  const Family families[] = {{"sum of shifts", decode_nibble},
                             {"multiplication", testing::multiplied_difference}};
  std::printf("%-16s %-15s %-6s %10s %10s\n", "recording", "encoder", "part", "default", "--exact");
  for (const Recording& recording : corpus()) {
    for (const Family& family : families) {
      const Measurement whole = measure(recording, family.rule, 0);
      std::printf("%-16s %-15s %-6s %8.1f dB %7.1f dB\n", recording.name.c_str(), family.name,
                  "whole", whole.filtered, whole.exact);
      EXPECT_GE(whole.filtered, 15.0) << recording.name << ", " << family.name;
      if (family.rule == decode_nibble) {
        EXPECT_NEAR(whole.filtered, whole.exact, 0.5) << recording.name;
      }
      if (recording.isSpeech) {
        const Measurement cut = measure(recording, family.rule, recording.samples.size() / 6);
        std::printf("%-16s %-15s %-6s %8.1f dB %7.1f dB\n", recording.name.c_str(), family.name,
                    "cut", cut.filtered, cut.exact);
        EXPECT_GE(cut.filtered, 12.0) << recording.name << " cut, " << family.name;
      }
    }
  }
}

}  // namespace
}  // namespace sondrel
