// Prints the figures the unit tests hold the codecs to: the encoder's round trips,
// drift by encoder family, and the format detector over its full corpus, with a rate clue.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "codecs/decoder.h"
#include "detection_corpus.h"
#include "drift_corpus.h"
#include "sound_files.h"
#include "test_support.h"

namespace {

using namespace sondrel;

void print_round_trips() {
  std::printf("== Encoding round trips: SNR of the decoded VOX against the input\n");
  std::printf("%-10s %-24s %5s  %22s  %14s\n", "voice", "input", "rate", "sondrel: standard, mult.",
              "mult. encoder");
  const testing::TemporaryDirectory directory;
  ConversionBuffers buffers;
  for (const std::string& voice : testing::speech_fixture_names()) {
    for (const testing::InputForm& form : testing::kInputForms) {
      const std::filesystem::path input = directory / (voice + ".wav");
      testing::write_speech(input, voice, form);
      for (const int rate : {8000, 6000}) {
        const testing::RoundTrip trip = testing::round_trip(input, rate, buffers);
        std::printf("%-10s %-24s %5d  %5.1f dB  %11.1f dB  %11.1f dB\n", voice.c_str(), form.name,
                    rate, trip.snrDb, trip.multipliedSnrDb,
                    testing::multiplication_rule_snr_db(trip.reference));
      }
    }
  }
}

void print_drift() {
  std::printf("\n== Drift: SNR by encoder family, whole and cut after a sixth\n");
  std::printf("%-16s %-15s %-6s %10s %10s\n", "recording", "encoder", "part", "default", "--exact");
  const std::pair<const char*, DifferenceRule> families[] = {
      {"sum of shifts", decode_nibble}, {"multiplication", testing::multiplied_difference}};
  for (const testing::Recording& recording : testing::drift_corpus()) {
    for (const auto& [family, rule] : families) {
      const auto whole = testing::measure_drift(recording, rule, 0);
      std::printf("%-16s %-15s %-6s %8.1f dB %7.1f dB\n", recording.name.c_str(), family, "whole",
                  whole.filtered, whole.exact);
      if (recording.isSpeech) {
        const auto cut = testing::measure_drift(recording, rule, recording.samples.size() / 6);
        std::printf("%-16s %-15s %-6s %8.1f dB %7.1f dB\n", recording.name.c_str(), family, "cut",
                    cut.filtered, cut.exact);
      }
    }
  }
}

void print_detection() {
  const testing::DetectionSurvey survey = testing::survey_detection(testing::CorpusSize::full);
  std::printf("\n== Format detection over the full corpus, each class by what --probe names\n%s",
              testing::verdict_table(survey).c_str());
  for (const std::string& file : survey.wrongAtNinety)
    std::printf("  wrong at 0.9: %s\n", file.c_str());
  for (const std::string& file : survey.adpcmConvertedAsOther) {
    std::printf("  ADPCM converted as another format: %s\n", file.c_str());
  }
  for (const std::string& file : survey.misnamedLong) std::printf("  misnamed: %s\n", file.c_str());
}

// A candidate clue to the recording rate: how much of the speech's energy lies
// in its sample-to-sample differences (higher when the same speech is sampled
// more slowly). Measured to decide whether --probe may hint at the rate.
void print_rate_clue() {
  std::vector<std::pair<double, int>> clues;
  for (const int rate : {8000, 6000}) {
    for (const std::vector<std::int16_t>& samples : testing::speech_pieces(rate)) {
      double energy = 0;
      double differences = 0;
      for (std::size_t i = 1; i < samples.size(); ++i) {
        energy += static_cast<double>(samples[i]) * samples[i];
        const double step = samples[i] - samples[i - 1];
        differences += step * step;
      }
      clues.emplace_back(differences / std::max(energy, 1.0), rate);
    }
  }
  std::size_t bestSplit = 0;
  for (const auto& [threshold, ignored] : clues) {
    std::size_t right = 0;
    for (const auto& [clue, rate] : clues) right += (clue > threshold) == (rate == 6000);
    bestSplit = std::max(bestSplit, right);
  }
  std::printf("\n== Rate clue on %zu speech files: the best threshold tells %.1f%% apart\n",
              clues.size(),
              100.0 * static_cast<double>(bestSplit) / static_cast<double>(clues.size()));
}

}  // namespace

int main() {
  print_round_trips();
  print_drift();
  print_detection();
  print_rate_clue();
  return 0;
}
