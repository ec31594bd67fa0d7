// A corpus of sound in every format, and what the format detector makes of it.
#include "detection_corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <span>

#include "codecs/container_signatures.h"
#include "codecs/encoder.h"
#include "codecs/format_detection.h"
#include "test_support.h"

namespace sondrel::testing {

namespace {

// Samples as G.711 bytes, the nearest code for each.
std::vector<std::uint8_t> compress(const std::vector<std::int16_t>& samples, VoxFormat format) {
  const std::string bytes = g711_compress(samples, format);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> encode_adpcm(const std::vector<std::int16_t>& samples, bool standard) {
  std::vector<std::uint8_t> bytes(encoded_byte_count(samples.size()));
  AdpcmState state;
  if (standard) {
    encode_vox_buffer(samples, bytes, state);
  } else {
    encode_with_rule(samples, bytes, state, multiplied_difference);
  }
  return bytes;
}

std::vector<std::int16_t> tones(int rate, std::initializer_list<double> hertz, double amplitude,
                                double seconds) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double value = 0;
    for (const double f : hertz) value += std::sin(2 * M_PI * f * static_cast<double>(i) / rate);
    samples[i] = static_cast<std::int16_t>(amplitude * value / static_cast<double>(hertz.size()));
  }
  return samples;
}

std::vector<std::int16_t> dtmf_digits(int rate, double seconds) {
  const std::vector<std::pair<double, double>> keys = {{697, 1209}, {770, 1336}, {852, 1477},
                                                       {941, 1633}, {697, 1477}, {852, 1209}};
  std::vector<std::int16_t> samples;
  std::size_t key = 0;
  while (samples.size() < static_cast<std::size_t>(seconds * rate)) {
    const auto [low, high] = keys[key++ % keys.size()];
    const auto tone = tones(rate, {low, high}, 9000, 0.1);
    samples.insert(samples.end(), tone.begin(), tone.end());
    samples.insert(samples.end(), static_cast<std::size_t>(0.05 * rate), 0);
  }
  return samples;
}

std::vector<std::int16_t> noise(int rate, double amplitude, double seconds, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> gauss(0, amplitude);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate));
  double low = 0;
  for (std::int16_t& sample : samples) {
    low = 0.7 * low + 0.3 * gauss(generator);  // room noise leans to the low end
    sample = static_cast<std::int16_t>(std::clamp(low, -32000.0, 32000.0));
  }
  return samples;
}

// 8000 Hz speech brought to 6000 Hz by linear interpolation.
std::vector<std::int16_t> to_6000(const std::vector<std::int16_t>& samples) {
  std::vector<std::int16_t> resampled;
  for (double t = 0; t + 1 < static_cast<double>(samples.size()); t += 4.0 / 3.0) {
    const auto i = static_cast<std::size_t>(t);
    const double fraction = t - static_cast<double>(i);
    resampled.push_back(
        static_cast<std::int16_t>(samples[i] * (1 - fraction) + samples[i + 1] * fraction));
  }
  return resampled;
}

const std::string kReadsAsTwoFormats = "square wave at full scale";

// `samples` times `factor`, clipped to 16 bits: normalised prompts and loud lines.
std::vector<std::int16_t> amplified(std::vector<std::int16_t> samples, double factor) {
  for (std::int16_t& sample : samples) {
    sample = static_cast<std::int16_t>(std::clamp(sample * factor, -32768.0, 32767.0));
  }
  return samples;
}

}  // namespace

std::vector<Signal> corpus_signals(int rate) {
  std::vector<Signal> signals;
  for (const std::string& language : speech_fixture_names()) {
    std::vector<std::int16_t> speech = load_speech_fixture(language);
    if (rate == 6000) speech = to_6000(speech);
    int peak = 1;
    for (const std::int16_t sample : speech) peak = std::max(peak, std::abs(int{sample}));
    const std::vector<std::int16_t> first(
        speech.begin(), speech.begin() + std::min<std::ptrdiff_t>(4 * rate, std::ssize(speech)));
    signals.push_back({language + " normalised to full scale", amplified(first, 32767.0 / peak)});
    signals.push_back(
        {language + " clipped, 12 dB too loud", amplified(first, 4.0 * 32767 / peak)});
    for (const double seconds : {1.0, 2.0, 4.0}) {
      for (const double start : {0.0, 0.5}) {
        const auto from = static_cast<std::size_t>(start * rate);
        const auto count = static_cast<std::size_t>(seconds * rate);
        if (from + count > speech.size()) continue;
        signals.push_back({language + " " + std::to_string(seconds).substr(0, 3) + " s from " +
                               std::to_string(start).substr(0, 3),
                           {speech.begin() + static_cast<std::ptrdiff_t>(from),
                            speech.begin() + static_cast<std::ptrdiff_t>(from + count)}});
      }
    }
  }
  for (const double seconds : {1.0, 3.0}) {
    signals.push_back({"DTMF", dtmf_digits(rate, seconds)});
    for (const double hz : {300.0, 1000.0, 2500.0}) {
      if (hz < rate / 2.0 - 300)
        signals.push_back({"tone " + std::to_string(int(hz)), tones(rate, {hz}, 8000, seconds)});
    }
    signals.push_back(
        {"silence", std::vector<std::int16_t>(static_cast<std::size_t>(seconds * rate), 0)});
    signals.push_back({"quiet room noise", noise(rate, 60, seconds, 1)});
    signals.push_back({"loud line noise", noise(rate, 2500, seconds, 2)});
    signals.push_back({"chord", tones(rate, {261.6, 329.6, 392.0, 523.3}, 12000, seconds)});
    signals.push_back({kReadsAsTwoFormats, amplified(tones(rate, {400}, 8000, seconds), 8)});
    signals.push_back({"low chord", tones(rate, {130.8, 164.8, 196.0}, 6000, seconds)});
  }
  return signals;
}

namespace {

const char* kFormatNames[] = {"adpcm", "mulaw", "alaw", "none"};

// What a conversion without -f does: only a file whose start clips as ADPCM is
// looked at closer, and only a firm judgement of G.711 changes its format.
bool converted_as_g711(std::span<const std::uint8_t> bytes, const FormatGuess& guess) {
  return may_not_be_adpcm(bytes) && holds_g711_plainly(guess);
}

}  // namespace

DetectionSurvey survey_detection() {
  DetectionSurvey survey;
  for (const int rate : {8000, 6000}) {
    for (const Signal& signal : corpus_signals(rate)) {
      std::vector<std::pair<std::string, std::vector<std::uint8_t>>> encodings = {
          {"adpcm (standard rule)", encode_adpcm(signal.samples, true)},
          {"adpcm (multiplication rule)", encode_adpcm(signal.samples, false)},
          {"mulaw", compress(signal.samples, VoxFormat::mulaw)},
          {"alaw", compress(signal.samples, VoxFormat::alaw)}};
      // A file cut from a longer recording starts with a decoder state that
      // does not match its first codes.
      for (const bool standard : {true, false}) {
        const std::vector<std::uint8_t> whole = encode_adpcm(signal.samples, standard);
        if (whole.size() > 4000) {
          encodings.emplace_back(
              standard ? "adpcm cut (standard rule)" : "adpcm cut (multiplication rule)",
              std::vector<std::uint8_t>(whole.begin() + 1001, whole.end()));
        }
      }
      for (const auto& [encoding, bytes] : encodings) {
        const FormatGuess guess = detect_format(bytes);
        survey.refused += recognise_container(bytes).has_value() ? 1 : 0;
        const VoxFormat truth = encoding.starts_with("adpcm") ? VoxFormat::adpcm
                                : encoding == "mulaw"         ? VoxFormat::mulaw
                                                              : VoxFormat::alaw;
        (truth == VoxFormat::adpcm ? survey.adpcmFiles : survey.g711Files) += 1;
        if (truth == VoxFormat::adpcm) {
          survey.adpcmConvertedAsG711 += converted_as_g711(bytes, guess) ? 1 : 0;
        } else if (converted_as_g711(bytes, guess) && guess.format == truth) {
          ++survey.g711ConvertedAsSuch;
        }
        // A periodic signal at the edge of the range decodes into a clean
        // periodic signal under another format too: the detector may name
        // either, but must not claim a wrong one firmly.
        if (signal.name == kReadsAsTwoFormats) {
          if (guess.format != truth && is_confident(guess)) {
            survey.firmlyWrong.push_back(signal.name + " at " + std::to_string(rate) + " as " +
                                         encoding + ": " + std::to_string(guess.confidence));
          }
          continue;
        }
        // Loud prompts, normalised or clipped at the source, are common: each
        // must be named right, however unsure the detector is of it.
        if (signal.name.find("normalised") != std::string::npos ||
            signal.name.find("clipped") != std::string::npos) {
          if (guess.format != truth) {
            survey.loudMisnamed.push_back(signal.name + " at " + std::to_string(rate) + " as " +
                                          encoding);
          }
        }
        const int column = guess.format ? static_cast<int>(*guess.format) : 3;
        ++survey.confusion[encoding][static_cast<std::size_t>(column)];
        ++survey.files;
        if (guess.format == truth) {
          ++survey.correct;
        } else {
          char scores[160];
          std::snprintf(
              scores, sizeof scores, " (scores %.2f %.2f %.2f; gain %.1f dB, level %.1f dB)",
              guess.plausibility[0].score, guess.plausibility[1].score, guess.plausibility[2].score,
              guess.plausibility[static_cast<std::size_t>(truth)].predictionGainDb,
              guess.plausibility[static_cast<std::size_t>(truth)].levelDb);
          survey.misses.push_back(signal.name + " at " + std::to_string(rate) + " as " + encoding +
                                  ": " + kFormatNames[column] + scores);
        }
        if (truth == VoxFormat::adpcm) {
          survey.adpcmTakenForG711 += guess.format && *guess.format != VoxFormat::adpcm ? 1 : 0;
          survey.adpcmWarned +=
              may_not_be_adpcm(bytes) && is_confident(guess) && guess.format != VoxFormat::adpcm
                  ? 1
                  : 0;
        }
      }
    }
  }
  return survey;
}

}  // namespace sondrel::testing
