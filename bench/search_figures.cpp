// Prints the lookahead encoder's figures beside their targets: its sound under each
// decoding rule against the nearest-code encoder's, and its speed on one core.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/decoder.h"
#include "codecs/encoder.h"
#include "codecs/lookahead_encoder.h"
#include "reference_decoder.h"
#include "sound_files.h"
#include "test_support.h"

namespace {

using namespace sondrel;

struct Speech {
  std::string name;
  std::vector<std::int16_t> samples;
};

// The five speech fixtures at 8000 Hz, and the same resampled to 6000 Hz and
// rounded to 12 bits, as an encoding at that rate sees them.
std::vector<Speech> speech_inputs() {
  std::vector<Speech> inputs;
  for (const std::string& voice : testing::speech_fixture_names()) {
    inputs.push_back({voice, testing::load_speech_fixture(voice)});
  }
  for (const std::string& voice : testing::speech_fixture_names()) {
    inputs.push_back({voice + " at 6000 Hz",
                      testing::twelve_bit(testing::resample(
                          testing::to_float(testing::load_speech_fixture(voice)), 8000, 6000))});
  }
  return inputs;
}

// The bundled examples decoded with --exact: prompts that are VOX already,
// which the nearest-code encoder gives back exactly.
std::vector<Speech> decoded_examples() {
  std::vector<Speech> inputs;
  for (const char* example : {"8000/hold_message.vox", "8000/menu.vox", "6000/slow_line.vox"}) {
    const std::string vox =
        testing::read_file(std::filesystem::path(SONDREL_EXAMPLES_DIR) / example);
    std::vector<std::int16_t> samples(2 * vox.size());
    AdpcmState state;
    decode_vox_codes(std::span(reinterpret_cast<const std::uint8_t*>(vox.data()), vox.size()),
                     samples, state);
    inputs.push_back({example, samples});
  }
  return inputs;
}

std::vector<std::uint8_t> searched(std::span<const std::int16_t> samples, std::size_t width,
                                   DecoderTarget decoder = DecoderTarget::both) {
  LookaheadEncoder encoder({width, decoder});
  std::vector<std::uint8_t> bytes;
  encoder.encode(samples, bytes);
  encoder.finish(bytes);
  return bytes;
}

double snr_db(const std::vector<std::int16_t>& input, std::span<const std::uint8_t> vox,
              std::int32_t (*rule)(std::uint8_t, std::int32_t&)) {
  std::vector<std::int16_t> played = testing::reference_twelve_bit(vox, rule);
  for (std::int16_t& sample : played) sample = static_cast<std::int16_t>(sample * 16);
  return testing::snr_db(input, played);
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds of 8000 Hz speech encoded per second of one core (a width of 0 is
// the nearest-code encoder): the median of
// five timings of the 8000 Hz inputs.
double times_real_time(const std::vector<Speech>& all, std::size_t width) {
  std::vector<Speech> inputs;
  std::copy_if(all.begin(), all.end(), std::back_inserter(inputs),
               [](const Speech& input) { return input.name.find("6000") == std::string::npos; });
  std::size_t samples = 0;
  for (const Speech& input : inputs) samples += input.samples.size();
  std::vector<double> speeds;
  for (int run = 0; run < 5; ++run) {
    const double start = thread_seconds();
    std::size_t made = 0;
    for (const Speech& input : inputs) {
      made +=
          (width == 0 ? testing::nearest_code_vox(input.samples) : searched(input.samples, width))
              .size();
    }
    const double seconds = thread_seconds() - start;
    if (made == 0) return 0;
    speeds.push_back(static_cast<double>(samples) / 8000.0 / seconds);
  }
  return testing::median_of(speeds);
}

void row(const char* figure, double measured, const char* target, bool met) {
  std::printf("%-52s %8.1f %12s  %s\n", figure, measured, target, met ? "met" : "MISSED");
}

// One line per input: the nearest-code encoder's SNR under both rules, then
// each effort's; the default effort's figures are added to the two lists.
struct EffortFigures {
  std::vector<double> standard;
  std::vector<double> multiplied;
};

void print_table(const std::vector<Speech>& inputs, std::vector<double>& greedyStandard,
                 std::vector<double>& greedyMultiplied, std::vector<double>& standard,
                 std::vector<double>& multiplied, std::vector<EffortFigures>* byEffort = nullptr) {
  if (byEffort != nullptr) byEffort->assign(kMaxEffort + 1, {});
  std::printf("%-22s %14s", "input", "nearest code");
  for (int effort = 1; effort <= kMaxEffort; ++effort) {
    std::printf("   effort %d (B=%zu)", effort, beam_width_for_effort(effort));
  }
  std::printf("\n");
  for (const Speech& input : inputs) {
    const std::vector<std::uint8_t> greedy = testing::nearest_code_vox(input.samples);
    greedyStandard.push_back(snr_db(input.samples, greedy, testing::reference_difference));
    greedyMultiplied.push_back(
        snr_db(input.samples, greedy, testing::reference_multiplied_difference));
    std::printf("%-22s %6.1f / %5.1f", input.name.c_str(), greedyStandard.back(),
                greedyMultiplied.back());
    for (int effort = 1; effort <= kMaxEffort; ++effort) {
      const std::vector<std::uint8_t> vox = searched(input.samples, beam_width_for_effort(effort));
      const double s = snr_db(input.samples, vox, testing::reference_difference);
      const double m = snr_db(input.samples, vox, testing::reference_multiplied_difference);
      std::printf("      %5.1f / %5.1f", s, m);
      if (byEffort != nullptr) {
        (*byEffort)[static_cast<std::size_t>(effort)].standard.push_back(s);
        (*byEffort)[static_cast<std::size_t>(effort)].multiplied.push_back(m);
      }
      if (effort == kDefaultEffort) {
        standard.push_back(s);
        multiplied.push_back(m);
      }
    }
    std::printf("\n");
  }
}

}  // namespace

int main() {
  const std::vector<Speech> inputs = speech_inputs();
  std::printf(
      "== Lookahead encoder: SNR (dB) decoded by the standard rule / the multiplication "
      "rule\n");
  std::vector<double> greedyStandard;
  std::vector<double> greedyMultiplied;
  std::vector<double> standard;
  std::vector<double> multiplied;
  std::vector<EffortFigures> byEffort;
  print_table(inputs, greedyStandard, greedyMultiplied, standard, multiplied, &byEffort);
  std::printf("\n== The bundled examples decoded with --exact and encoded again (no targets)\n");
  std::vector<double> unused[4];
  print_table(decoded_examples(), unused[0], unused[1], unused[2], unused[3]);
  std::printf("\n== Targets at the default effort (%d, B=%zu), over %zu inputs\n", kDefaultEffort,
              beam_width_for_effort(kDefaultEffort), inputs.size());
  std::printf("%-52s %8s %12s\n", "figure", "measured", "target");
  const double medianGain = testing::median_of(standard) - testing::median_of(greedyStandard);
  const double worstGain = testing::worst_of(standard) - testing::worst_of(greedyStandard);
  std::printf("%-52s %8.1f\n", "nearest code, standard rule: median (dB)",
              testing::median_of(greedyStandard));
  std::printf("%-52s %8.1f\n", "nearest code, standard rule: worst (dB)",
              testing::worst_of(greedyStandard));
  std::printf("%-52s %8.1f\n", "nearest code, multiplication rule: median (dB)",
              testing::median_of(greedyMultiplied));
  std::printf("%-52s %8.1f\n", "nearest code, multiplication rule: worst (dB)",
              testing::worst_of(greedyMultiplied));
  std::printf("%-52s %8.1f\n", "search, standard rule: median (dB)", testing::median_of(standard));
  std::printf("%-52s %8.1f\n", "search, standard rule: worst (dB)", testing::worst_of(standard));
  row("standard rule: median's gain over nearest code (dB)", medianGain, ">= 1.0",
      medianGain >= 1.0);
  row("standard rule: worst's gain over nearest code (dB)", worstGain, ">= 1.0", worstGain >= 1.0);
  row("search, multiplication rule: median (dB)", testing::median_of(multiplied), ">= 18",
      testing::median_of(multiplied) >= 18);
  row("search, multiplication rule: worst (dB)", testing::worst_of(multiplied), ">= 10",
      testing::worst_of(multiplied) >= 10);

  std::printf(
      "\n== Each effort: median / worst SNR (dB) by rule, and speed on one core, "
      "8000 Hz speech (times real time, median of 5)\n");
  std::printf("%-22s %18s %18s %8s\n", "effort", "standard", "multiplication", "speed");
  std::printf("%-22s %8.1f / %7.1f %8.1f / %7.1f %8.0f\n", "0 (nearest code)",
              testing::median_of(greedyStandard), testing::worst_of(greedyStandard),
              testing::median_of(greedyMultiplied), testing::worst_of(greedyMultiplied),
              times_real_time(inputs, 0));
  for (int effort = 1; effort <= kMaxEffort; ++effort) {
    const EffortFigures& at = byEffort[static_cast<std::size_t>(effort)];
    const std::size_t width = beam_width_for_effort(effort);
    std::printf("%-22s %8.1f / %7.1f %8.1f / %7.1f %8.0f\n",
                (std::to_string(effort) + " (B=" + std::to_string(width) + ")").c_str(),
                testing::median_of(at.standard), testing::worst_of(at.standard),
                testing::median_of(at.multiplied), testing::worst_of(at.multiplied),
                times_real_time(inputs, width));
  }

  std::printf(
      "\n== --decoder at the default effort: median / worst SNR (dB) by rule (no targets)\n");
  std::printf("%-22s %18s %18s\n", "--decoder", "standard", "multiplication");
  for (const auto& [name, target] : {std::pair{"both (default)", DecoderTarget::both},
                                     std::pair{"standard", DecoderTarget::standard},
                                     std::pair{"multiplication", DecoderTarget::multiplication}}) {
    std::vector<double> byStandard;
    std::vector<double> byMultiplication;
    for (const Speech& input : inputs) {
      const std::vector<std::uint8_t> vox =
          searched(input.samples, beam_width_for_effort(kDefaultEffort), target);
      byStandard.push_back(snr_db(input.samples, vox, testing::reference_difference));
      byMultiplication.push_back(
          snr_db(input.samples, vox, testing::reference_multiplied_difference));
    }
    std::printf("%-22s %8.1f / %7.1f %8.1f / %7.1f\n", name, testing::median_of(byStandard),
                testing::worst_of(byStandard), testing::median_of(byMultiplication),
                testing::worst_of(byMultiplication));
  }

  std::printf("\n== Search speed on one core, 8000 Hz speech (times real time, median of 5)\n");
  std::size_t widthAt50 = 0;
  std::size_t widthAt100 = 0;
  for (const std::size_t width : {1, 2, 4, 8, 16, 32, 64}) {
    const double speed = times_real_time(inputs, width);
    std::printf("%-52s %8.0f\n", ("beam of " + std::to_string(width)).c_str(), speed);
    if (speed >= 50) widthAt50 = width;
    if (speed >= 100) widthAt100 = width;
  }
  const std::size_t defaultWidth = beam_width_for_effort(kDefaultEffort);
  const double defaultSpeed = times_real_time(inputs, defaultWidth);
  row(("default effort (B=" + std::to_string(defaultWidth) + ")").c_str(), defaultSpeed, ">= 50",
      defaultSpeed >= 50);
  std::printf("%-52s %8zu\n", "widest beam at 50x real time or faster", widthAt50);
  std::printf("%-52s %8zu\n", "widest beam at 100x real time or faster", widthAt100);
  return 0;
}
