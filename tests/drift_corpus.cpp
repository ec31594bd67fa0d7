// Recordings from either family of encoders, and how cleanly each decodes whole or cut.
#include "drift_corpus.h"

#include <cmath>
#include <span>

#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/encoder.h"
#include "test_support.h"

namespace sondrel::testing {

namespace {

// Makes recordings, encodes them by a chosen difference rule and measures how near the decoded
// sound comes to the original. drift_corpus() gathers the speech fixtures and two synthetic
// signals; measure_drift() encodes one whole, drops the bytes before the cut and decodes the rest
// twice, with the high-pass and without.
std::vector<std::int16_t> tone_sweep() {
  std::vector<std::int16_t> samples(3 * 8000);
  double phase = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double hz = 300.0 + 3100.0 * static_cast<double>(i) / static_cast<double>(samples.size());
    // The phase is summed step by step because the pitch moves: sin(2 * pi * hz * t) with a
    // changing hz would climb about twice as fast.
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
      // Digit 5 takes row 5 / 3 = 1 (770 Hz) and column 5 % 3 = 2 (1477 Hz); the peaks add to
      // 10000 at most.
      samples.push_back(
          static_cast<std::int16_t>(5000 * std::sin(2 * M_PI * rows[digit / 3] * t) +
                                    5000 * std::sin(2 * M_PI * columns[digit % 3] * t)));
    }
    samples.insert(samples.end(), 400, 0);  // 50 ms pause
  }
  return samples;
}

std::vector<std::uint8_t> encode(const std::vector<std::int16_t>& samples, DifferenceRule rule) {
  std::vector<std::uint8_t> vox(encoded_byte_count(samples.size()));
  AdpcmState state;
  encode_with_rule(samples, vox, state, rule);
  return vox;
}

// As a conversion decodes: the high-pass in the decoding loop, or none.
std::vector<std::int16_t> decode(std::span<const std::uint8_t> vox, bool removeDc) {
  std::vector<std::int16_t> samples(max_decoded_samples(vox.size()));
  AdpcmState state;
  DcBlocker filter = make_dc_blocker(8000);
  // The buffer starts at the largest possible size, and the decoder's count, known before resize()
  // runs, trims it.
  samples.resize(decode_vox_chunk(vox, samples, state, removeDc ? &filter : nullptr, false));
  return samples;
}

}  // namespace

std::vector<Recording> drift_corpus() {
  std::vector<Recording> recordings;
  for (const std::string& name : speech_fixture_names()) {
    recordings.push_back({name, load_speech_fixture(name), true});
  }
  recordings.push_back({"tone sweep", tone_sweep(), false});
  recordings.push_back({"DTMF", dtmf_digits(), false});
  return recordings;
}

DriftMeasurement measure_drift(const Recording& recording, DifferenceRule rule,
                               std::size_t cutByte) {
  const auto vox = encode(recording.samples, rule);
  const auto tail = std::span(vox).subspan(cutByte);
  // A byte holds two samples, so a cut at byte 1000 drops the first 2000; 2 * cutByte must not
  // exceed the sample count.
  const std::vector<std::int16_t> original(
      recording.samples.begin() + static_cast<std::ptrdiff_t>(2 * cutByte),
      recording.samples.end());
  return {snr_db(original, decode(tail, true)), snr_db(original, decode(tail, false))};
}

}  // namespace sondrel::testing
