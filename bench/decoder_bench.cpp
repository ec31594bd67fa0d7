// Decoder throughput in memory, on speech and on random bytes (a recording that clips all the
// time): the table-driven loops against one code at a time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/stretch.h"
#include "reference_decoder.h"
#include "test_support.h"

namespace {

using namespace sondrel;

// The bundled examples, repeated to 4 MiB: real speech, pauses included.
const std::vector<std::uint8_t>& speech() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> examples;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SONDREL_EXAMPLES_DIR)) {
      if (entry.path().extension() == ".vox") {
        std::ifstream file(entry.path(), std::ios::binary);
        examples.insert(examples.end(), std::istreambuf_iterator<char>(file), {});
      }
    }
    std::vector<std::uint8_t> repeated;
    while (repeated.size() < (std::size_t{4} << 20)) {
      repeated.insert(repeated.end(), examples.begin(), examples.end());
    }
    return repeated;
  }();
  return bytes;
}

// As many random bytes: the signal hits the 12-bit limits constantly.
const std::vector<std::uint8_t>& random_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::mt19937 generator(7);
    std::vector<std::uint8_t> random(speech().size());
    for (std::uint8_t& byte : random) byte = static_cast<std::uint8_t>(generator());
    return random;
  }();
  return bytes;
}

// The second argument picks the data: 0 speech, 1 random bytes.
const std::vector<std::uint8_t>& data(const benchmark::State& state) {
  return state.range(1) == 0 ? speech() : random_bytes();
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data(state).size()));
}

// One code at a time, and in 6000 Hz mode a repeat after every third sample, as
// the plain reading of the rule writes it.
void OneCodeAtATime(benchmark::State& state) {
  const bool stretch = state.range(0) == 6000;
  std::vector<std::int16_t> output(max_decoded_samples(speech().size()));
  for (auto _ : state) {
    AdpcmState adpcm;
    std::size_t stored = 0;
    for (const std::uint8_t byte : data(state)) {
      for (const std::uint8_t code :
           {static_cast<std::uint8_t>(byte >> 4), static_cast<std::uint8_t>(byte & 15u)}) {
        adpcm.last =
            std::clamp(adpcm.last + decode_nibble(code, adpcm.stepIndex), kSignalMin, kSignalMax);
        output[stored++] = static_cast<std::int16_t>(adpcm.last * kSampleGain);
        if (stretch && ++adpcm.repeatCounter == 3) {
          output[stored] = output[stored - 1];
          ++stored;
          adpcm.repeatCounter = 0;
        }
      }
    }
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  report(state);
}

void DecodeVoxBuffer(benchmark::State& state) {
  g_stretch6000 = state.range(0) == 6000;
  std::vector<std::int16_t> output(max_decoded_samples(speech().size()));
  for (auto _ : state) {
    AdpcmState adpcm;
    benchmark::DoNotOptimize(decode_vox_buffer(data(state), output, adpcm));
    benchmark::ClobberMemory();
  }
  g_stretch6000 = false;
  report(state);
}

// What a conversion does by default: decode, high-pass, and stretch at 6000 Hz.
void DecodeWithHighPass(benchmark::State& state) {
  g_stretch6000 = state.range(0) == 6000;
  std::vector<std::int16_t> output(max_decoded_samples(speech().size()));
  for (auto _ : state) {
    AdpcmState adpcm;
    DcBlocker filter = make_dc_blocker(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(
        decode_vox_chunk(data(state), output, adpcm, &filter, sondrel::g_stretch6000));
    benchmark::ClobberMemory();
  }
  g_stretch6000 = false;
  report(state);
}

// The high-pass and the 6000 Hz repeats as a pass of their own, over samples
// already decoded: what the second thread does for a large file.
void HighPassAside(benchmark::State& state) {
  const bool sixThousand = state.range(0) == 6000;
  std::vector<std::int16_t> decoded(2 * data(state).size());
  AdpcmState adpcm;
  decode_vox_codes(data(state), decoded, adpcm);
  std::vector<std::int16_t> output(max_decoded_samples(data(state).size()));
  for (auto _ : state) {
    DcBlocker filter = make_dc_blocker(static_cast<int>(state.range(0)));
    std::int32_t repeats = 0;
    benchmark::DoNotOptimize(
        remove_dc_and_repeat(decoded, output, filter, sixThousand ? &repeats : nullptr));
    benchmark::ClobberMemory();
  }
  report(state);
}

BENCHMARK(OneCodeAtATime)->ArgsProduct({{8000, 6000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeVoxBuffer)->ArgsProduct({{8000, 6000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeWithHighPass)->ArgsProduct({{8000, 6000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(HighPassAside)->ArgsProduct({{8000, 6000}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
