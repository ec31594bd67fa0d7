// A corpus of every kind of .vox users hold, and what detection and a conversion without -f make of
// it.
#include "detection_corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <span>

#include "codecs/container_signatures.h"
#include "codecs/encoder.h"
#include "codecs/g711.h"
#include "codecs/lookahead_encoder.h"
#include "reference_decoder.h"
#include "test_support.h"

namespace sondrel::testing {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

// ---- Signals

Samples periodic_wave(int shape, double hertz, double amplitude, int rate, double seconds) {
  Samples samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double phase = std::fmod(hertz * static_cast<double>(i) / rate, 1.0);
    const double value = shape == 0   ? std::sin(2 * M_PI * phase)
                         : shape == 1 ? (phase < 0.5 ? 1.0 : -1.0)
                         : shape == 2 ? 2 * phase - 1
                                      : (phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase);
    samples[i] =
        static_cast<std::int16_t>(std::clamp(amplitude * 32767 * value, -32768.0, 32767.0));
  }
  return samples;
}

Samples tones(int rate, std::initializer_list<double> hertz, double amplitude, double seconds) {
  Samples samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double value = 0;
    for (const double f : hertz) value += std::sin(2 * M_PI * f * static_cast<double>(i) / rate);
    samples[i] = static_cast<std::int16_t>(amplitude * value / static_cast<double>(hertz.size()));
  }
  return samples;
}

Samples dtmf_digits(int rate, double seconds) {
  const std::vector<std::pair<double, double>> keys = {{697, 1209}, {770, 1336}, {852, 1477},
                                                       {941, 1633}, {697, 1477}, {852, 1209}};
  Samples samples;
  std::size_t key = 0;
  while (samples.size() < static_cast<std::size_t>(seconds * rate)) {
    const auto [low, high] = keys[key++ % keys.size()];
    const Samples tone = tones(rate, {low, high}, 9000, 0.1);
    samples.insert(samples.end(), tone.begin(), tone.end());
    samples.insert(samples.end(), static_cast<std::size_t>(0.05 * rate), 0);
  }
  return samples;
}

Samples room_noise(int rate, double amplitude, double seconds, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> gauss(0, amplitude);
  Samples samples(static_cast<std::size_t>(seconds * rate));
  double low = 0;
  for (std::int16_t& sample : samples) {
    low = 0.7 * low + 0.3 * gauss(generator);
    sample = static_cast<std::int16_t>(std::clamp(low, -32000.0, 32000.0));
  }
  return samples;
}

// 8000 Hz speech brought to 6000 Hz by linear interpolation.
Samples to_6000(const Samples& samples) {
  Samples resampled;
  for (double t = 0; t + 1 < static_cast<double>(samples.size()); t += 4.0 / 3.0) {
    const auto i = static_cast<std::size_t>(t);
    const double fraction = t - static_cast<double>(i);
    resampled.push_back(
        static_cast<std::int16_t>(samples[i] * (1 - fraction) + samples[i + 1] * fraction));
  }
  return resampled;
}

// The speech with its peak `decibels` from full scale (above it: clipped).
Samples at_level(Samples samples, double decibels) {
  int peak = 1;
  for (const std::int16_t sample : samples) peak = std::max(peak, std::abs(int{sample}));
  const double factor = 32767.0 / peak * std::pow(10, decibels / 20);
  for (std::int16_t& sample : samples) {
    sample = static_cast<std::int16_t>(std::clamp(sample * factor, -32768.0, 32767.0));
  }
  return samples;
}

std::vector<Samples> speech(int rate) {
  std::vector<Samples> all;
  for (const std::string& language : speech_fixture_names()) {
    Samples samples = load_speech_fixture(language);
    all.push_back(rate == 6000 ? to_6000(samples) : samples);
  }
  return all;
}

// ---- Encoders

// The textbook ADPCM encoder, a second family beside this project's: each
// magnitude bit by comparing what is left of the difference with the step, its
// half and its quarter, and its own decoder tracked by the standard rule or
// by the multiplication rule.
Bytes encode_by_comparison(const Samples& samples, bool multiplication) {
  Bytes bytes((samples.size() + 1) / 2);
  std::int32_t last = 0;
  std::int32_t stepIndex = 0;
  for (std::size_t i = 0; i < 2 * bytes.size(); ++i) {
    const std::int32_t target = samples[std::min(i, samples.size() - 1)] >> 4;
    const std::int32_t step = kReferenceStepSizes[static_cast<std::size_t>(stepIndex)];
    std::int32_t left = target - last;
    std::uint8_t code = left < 0 ? 8 : 0;
    left = std::abs(left);
    if (left >= step) code |= 4, left -= step;
    if (left >= step / 2) code |= 2, left -= step / 2;
    if (left >= step / 4) code |= 1;
    const std::int32_t difference = multiplication
                                        ? reference_multiplied_difference(code, stepIndex)
                                        : reference_difference(code, stepIndex);
    last = std::clamp(last + difference, -2048, 2047);
    bytes[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? code << 4 : code);
  }
  return bytes;
}

struct AdpcmEncoder {
  std::string name;
  std::function<Bytes(const Samples&)> encode;
};

// sondrel's own encoder at every --effort and --decoder, and the second family
// by both rules.
std::vector<AdpcmEncoder> adpcm_encoders() {
  std::vector<AdpcmEncoder> encoders = {{"effort 0 standard",
                                         [](const Samples& samples) {
                                           Bytes bytes(encoded_byte_count(samples.size()));
                                           AdpcmState state;
                                           encode_vox_buffer(samples, bytes, state);
                                           return bytes;
                                         }},
                                        {"effort 0 multiplication", [](const Samples& samples) {
                                           Bytes bytes(encoded_byte_count(samples.size()));
                                           AdpcmState state;
                                           encode_with_rule(samples, bytes, state,
                                                            decode_nibble_multiplied);
                                           return bytes;
                                         }}};
  for (int effort = 1; effort <= kMaxEffort; ++effort) {
    for (const auto& [target, name] : {std::pair{DecoderTarget::standard, "standard"},
                                       std::pair{DecoderTarget::multiplication, "multiplication"},
                                       std::pair{DecoderTarget::both, "both"}}) {
      // A lambda cannot capture a structured binding in every compiler.
      const DecoderTarget decoder = target;
      encoders.push_back({"effort " + std::to_string(effort) + " " + name,
                          [effort, decoder](const Samples& samples) {
                            LookaheadEncoder encoder({beam_width_for_effort(effort), decoder});
                            Bytes bytes;
                            encoder.encode(samples, bytes);
                            encoder.finish(bytes);
                            return bytes;
                          }});
    }
  }
  encoders.push_back({"comparison standard",
                      [](const Samples& samples) { return encode_by_comparison(samples, false); }});
  encoders.push_back({"comparison multiplication",
                      [](const Samples& samples) { return encode_by_comparison(samples, true); }});
  return encoders;
}

Bytes g711(const Samples& samples, VoxFormat format) {
  const std::string bytes = g711_compress(samples, format);
  return {bytes.begin(), bytes.end()};
}

// 8-bit unsigned and 16-bit signed little-endian PCM, from their definitions.
Bytes pcm8(const Samples& samples) {
  Bytes bytes;
  for (const std::int16_t sample : samples) {
    bytes.push_back(static_cast<std::uint8_t>(std::clamp((sample + 128) >> 8, -128, 127) + 128));
  }
  return bytes;
}

Bytes pcm16(const Samples& samples) {
  Bytes bytes;
  for (const std::int16_t sample : samples) {
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return bytes;
}

Bytes nibbles_swapped(Bytes bytes) {
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(byte << 4 | byte >> 4);
  return bytes;
}

Bytes with_idle_start(const Bytes& bytes, std::uint8_t idle, std::size_t count) {
  Bytes started(count, idle);
  started.insert(started.end(), bytes.begin(), bytes.end());
  return started;
}

Bytes cut(const Bytes& bytes, std::size_t from, std::size_t count) {
  from = std::min(from, bytes.size());
  count = std::min(count, bytes.size() - from);
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

const char* kColumnNames[] = {"adpcm", "mulaw", "alaw", "pcm8", "pcm16", "adpcm-sw", "none"};

// ---- The survey

class Survey {
 public:
  explicit Survey(DetectionSurvey& survey) : survey_(survey) {}

  // One file: what it truly holds (nothing: none of the formats), at what rate.
  void file(const std::string& className, const std::string& name, const Bytes& bytes,
            std::optional<VoxFormat> truth, int rate) {
    ClassVerdicts& verdicts = survey_.classes[className];
    const FormatGuess guess = detect_format(bytes);
    const bool refused = recognise_container(bytes).has_value();
    const VoxFormat byDefault =
        converts_as_other_by_default(guess) ? *guess.format : VoxFormat::adpcm;
    const double seconds =
        static_cast<double>(samples_in(truth.value_or(VoxFormat::mulaw), bytes.size())) / rate;
    const std::string said = name + " at " + std::to_string(rate) + ": " +
                             (refused ? "refused" : kColumnNames[column(guess.format)]) + " " +
                             std::to_string(guess.confidence).substr(0, 4);
    ++verdicts.files;
    ++verdicts.named[column(guess.format)];
    const bool namedRight = guess.format == truth && !refused;
    if ((!namedRight && guess.confidence >= 0.9 && !guess.tooShort) || refused) {
      ++verdicts.wrongAtNinety;
      survey_.wrongAtNinety.push_back(said);
    }
    if (truth == byDefault) {
      ++verdicts.convertedRight;
    } else if (byDefault != VoxFormat::adpcm || truth == VoxFormat::adpcm) {
      ++verdicts.convertedWrong;
    }
    if (truth == VoxFormat::adpcm && byDefault != VoxFormat::adpcm) {
      survey_.adpcmConvertedAsOther.push_back(said);
    }
    if (truth != VoxFormat::adpcm && byDefault == VoxFormat::adpcm &&
        !may_hold_other_than_adpcm(guess)) {
      ++verdicts.silentlyAdpcm;
    }
    if (seconds >= 1.0) {
      ++verdicts.long_;
      verdicts.namedRightLong += namedRight ? 1 : 0;
      const bool variant = truth == VoxFormat::pcm8 || truth == VoxFormat::pcm16 ||
                           truth == VoxFormat::adpcmLowFirst;
      // What an adversary made need only not be named wrongly with confidence.
      if (variant && !namedRight && !className.starts_with("adversarial")) {
        survey_.misnamedLong.push_back(said);
      }
    }
  }

 private:
  static std::size_t column(std::optional<VoxFormat> format) {
    return format ? static_cast<std::size_t>(*format) : kFormatCount;
  }

  DetectionSurvey& survey_;
};

// How finely each class is spread, by corpus size.
struct Spread {
  std::vector<double> speechLevels;  // dB from full scale; above 0, clipped
  int periodStep;                    // between whole periods of 2 to 40 samples
  double frequencyFactor;            // between frequencies from 30 Hz
  std::vector<double> amplitudes;    // of the periodic waves
  int g711LevelStep;                 // dB, from -40 to 0
  double periodicSeconds;
};

Spread spread_of(CorpusSize size) {
  switch (size) {
    case CorpusSize::sanitized:
      return {{24, 0, -40}, 6, 2.5, {1.0, 0.3}, 8, 1.0};
    case CorpusSize::representative:
      return {{24, 12, 0, -20, -40}, 3, 1.6, {1.0, 0.9, 0.3}, 3, 1.0};
    case CorpusSize::full:
      break;
  }
  return {{24, 18, 12, 6, 0, -6, -12, -20, -30, -40}, 1, 1.25, {1.0, 0.95, 0.5, 0.1}, 1, 0.75};
}

void survey_adpcm(Survey& survey, CorpusSize size, int rate) {
  const bool full = size == CorpusSize::full;
  const Spread spread = spread_of(size);
  const std::vector<AdpcmEncoder> encoders = adpcm_encoders();
  auto turn = static_cast<std::size_t>(rate);  // which encoder a signal gets, in turn, when not all
  const auto encode_all = [&](const std::string& className, const std::string& name,
                              const Samples& samples,
                              const std::function<void(const std::string&, const Bytes&)>& more) {
    for (std::size_t e = 0; e < encoders.size(); ++e) {
      // Cheap encoders always; the search in turn, unless the full corpus.
      const bool search =
          encoders[e].name.starts_with("effort") && !encoders[e].name.starts_with("effort 0");
      if (search && !full && (turn % encoders.size()) != e) continue;
      const Bytes bytes = encoders[e].encode(samples);
      const std::string label = name + " (" + encoders[e].name + ")";
      survey.file(className, label, bytes, VoxFormat::adpcm, rate);
      if (more) more(label, bytes);
    }
    ++turn;
  };
  const std::function<void(const std::string&, const Bytes&)> cut_and_short =
      [&](const std::string& label, const Bytes& bytes) {
        for (const std::size_t from : {std::size_t{1001}, std::size_t{4097}}) {
          if (bytes.size() > from + 4000) {
            survey.file("adpcm cut at an odd offset", label + " from " + std::to_string(from),
                        cut(bytes, from, bytes.size()), VoxFormat::adpcm, rate);
          }
        }
        for (const std::size_t count :
             {std::size_t{150}, std::size_t{999}, std::size_t{2000}, std::size_t{3001}}) {
          survey.file("adpcm very short", label + " first " + std::to_string(count),
                      cut(bytes, 333, count), VoxFormat::adpcm, rate);
        }
      };
  // Speech at every level, clipped up to 24 dB.
  const std::vector<double>& levels = spread.speechLevels;
  std::size_t fixture = 0;
  for (const Samples& voice : speech(rate)) {
    for (const double level : levels) {
      const std::string name = "speech " + std::to_string(fixture) + " at " +
                               std::to_string(static_cast<int>(level)) + " dB";
      encode_all(
          level > 0 ? "adpcm speech clipped" : "adpcm speech", name, at_level(voice, level),
          level == 0 ? cut_and_short : std::function<void(const std::string&, const Bytes&)>());
    }
    ++fixture;
  }
  // Loud periodic waves of every shape and period: whole periods of 2 to 40
  // samples and frequencies between, at and near full scale and below.
  std::vector<double> frequencies;
  for (int period = 2; period <= 40; period += spread.periodStep) {
    frequencies.push_back(double(rate) / period);
  }
  for (double hertz = 30; hertz < rate / 2.0; hertz *= spread.frequencyFactor) {
    frequencies.push_back(hertz);
  }
  const std::vector<double>& amplitudes = spread.amplitudes;
  const char* shapes[] = {"sine", "square", "sawtooth", "triangle"};
  for (int shape = 0; shape < 4; ++shape) {
    for (const double hertz : frequencies) {
      for (const double amplitude : amplitudes) {
        char name[96];
        std::snprintf(name, sizeof name, "%s %.1f Hz at %.2f", shapes[shape], hertz, amplitude);
        encode_all("adpcm loud periodic wave", name,
                   periodic_wave(shape, hertz, amplitude, rate, spread.periodicSeconds),
                   [&](const std::string& label, const Bytes& bytes) {
                     survey.file("adpcm cut at an odd offset", label + " from 777",
                                 cut(bytes, 777, bytes.size()), VoxFormat::adpcm, rate);
                   });
      }
    }
  }
  // Everything else a line carries.
  for (const double seconds : {1.0, 3.0}) {
    encode_all("adpcm tones, DTMF, silence, DC, music", "DTMF", dtmf_digits(rate, seconds),
               nullptr);
    encode_all("adpcm tones, DTMF, silence, DC, music", "silence",
               Samples(static_cast<std::size_t>(seconds * rate), 0), nullptr);
    for (const int dc : {32000, 16000, -30000, 500}) {
      encode_all("adpcm tones, DTMF, silence, DC, music", "DC " + std::to_string(dc),
                 Samples(static_cast<std::size_t>(seconds * rate), static_cast<std::int16_t>(dc)),
                 nullptr);
    }
    encode_all("adpcm tones, DTMF, silence, DC, music", "chord",
               tones(rate, {261.6, 329.6, 392.0, 523.3}, 30000, seconds), nullptr);
    encode_all("adpcm tones, DTMF, silence, DC, music", "dial tone",
               tones(rate, {350, 440}, 29000, seconds), nullptr);
    encode_all("adpcm tones, DTMF, silence, DC, music", "room noise",
               room_noise(rate, 60, seconds, 1), nullptr);
  }
}

void survey_others(Survey& survey, CorpusSize size, int rate) {
  const bool full = size == CorpusSize::full;
  const Spread spread = spread_of(size);
  // G.711 speech at every level from -40 to 0 dBFS, plain and with idle starts.
  std::size_t fixture = 0;
  for (const Samples& voice : speech(rate)) {
    for (int level = -40; level <= 0; level += spread.g711LevelStep) {
      for (const auto& [format, law, idles] :
           {std::tuple{VoxFormat::mulaw, "mulaw", std::vector<std::uint8_t>{0xFF, 0x7F}},
            std::tuple{VoxFormat::alaw, "alaw", std::vector<std::uint8_t>{0xD5, 0x55}}}) {
        const Bytes bytes = g711(at_level(voice, level), format);
        const std::string name = std::string(law) + " speech " + std::to_string(fixture) + " at " +
                                 std::to_string(level) + " dB";
        const std::string className = std::string(law) + " speech";
        survey.file(className, name, bytes, format, rate);
        for (const std::uint8_t idle : idles) {
          for (const std::size_t count : {std::size_t{256}, std::size_t{3000}}) {
            survey.file(className + " with an idle start",
                        name + " after " + std::to_string(count) + " idle bytes",
                        with_idle_start(bytes, idle, count), format, rate);
          }
        }
        survey.file(className, name + " from 1001", cut(bytes, 1001, bytes.size()), format, rate);
        for (const std::size_t count : {std::size_t{500}, std::size_t{2000}, std::size_t{3200}}) {
          survey.file("g711 very short", name + " first " + std::to_string(count),
                      cut(bytes, 2000, count), format, rate);
        }
      }
    }
    // Linear PCM and ADPCM with the low nibble first, at the levels users record at.
    for (const int level : {0, -6, -12, -20}) {
      const Samples samples = at_level(voice, level);
      const std::string name =
          "speech " + std::to_string(fixture) + " at " + std::to_string(level) + " dB";
      survey.file("pcm8 speech", name, pcm8(samples), VoxFormat::pcm8, rate);
      survey.file("pcm16 speech", name, pcm16(samples), VoxFormat::pcm16, rate);
      const std::vector<AdpcmEncoder> encoders = adpcm_encoders();
      for (const std::size_t e :
           {std::size_t{0}, std::size_t{1}, encoders.size() - 2, encoders.size() - 1}) {
        survey.file("adpcm-swapped speech", name + " (" + encoders[e].name + ")",
                    nibbles_swapped(encoders[e].encode(samples)), VoxFormat::adpcmLowFirst, rate);
      }
    }
    ++fixture;
  }
  // Two-tone prompts of 0.4 s, and G.711 tones.
  for (const auto& [format, law] :
       {std::pair{VoxFormat::mulaw, "mulaw"}, std::pair{VoxFormat::alaw, "alaw"}}) {
    survey.file("g711 very short", std::string(law) + " two-tone prompt of 0.4 s",
                g711(tones(rate, {440, 620}, 16000, 0.4), format), format, rate);
    for (const double hertz : {440.0, 1000.0, 2000.0}) {
      survey.file("g711 tones", std::string(law) + " tone " + std::to_string(int(hertz)),
                  g711(tones(rate, {hertz}, 16000, 1.0), format), format, rate);
    }
  }
  // What holds none of them.
  for (std::uint32_t seed = 0; seed < (full ? 40u : 10u); ++seed) {
    survey.file("random bytes", "random " + std::to_string(seed), random_bytes(16000, seed),
                std::nullopt, rate);
  }
}

// ---- What an adversary found

Samples generated_wave(int shape, double hertz, double amplitude, int rate, double seconds,
                       bool dither, bool tremolo, std::uint32_t seed) {
  return signal_generator_wave({.shape = shape,
                                .hertz = hertz,
                                .amplitude = amplitude,
                                .rate = rate,
                                .seconds = seconds,
                                .dither = dither,
                                .tremoloHertz = tremolo ? 7.0 : 0.0,
                                .seed = seed});
}

// Each file an adversary found named wrongly at 0.9 or more, or ADPCM
// converted as something else, and their kin: loud and near-silent G.711
// tones, periodic waves at half the rate, quiet ADPCM in the other order of
// the nibbles, 8-bit PCM near silence. Every size of the corpus holds them all.
void survey_adversarial(Survey& survey) {
  enum Shape { sine, square, sawtooth, triangle, pair };
  struct Case {
    const char* name;
    VoxFormat format;
    Shape shape;
    double hertz;
    double amplitude;
    int rate;
    bool dither;
    bool tremolo;
  };
  const std::vector<Case> cases = {
      {"mulaw sine 3700 Hz at 0.99", VoxFormat::mulaw, sine, 3700, 0.99, 8000, false, false},
      {"mulaw square 333.33 Hz with tremolo", VoxFormat::mulaw, square, 333.33, 0.99, 8000, false,
       true},
      {"alaw sine 3000 Hz at 0.99, dithered", VoxFormat::alaw, sine, 3000, 0.99, 8000, true, false},
      {"mulaw sine 1000 Hz at 0.99", VoxFormat::mulaw, sine, 1000, 0.99, 8000, false, false},
      {"alaw sine 500 Hz at 0.99", VoxFormat::alaw, sine, 500, 0.99, 8000, false, false},
      {"alaw square 200 Hz at 0.99", VoxFormat::alaw, square, 200, 0.99, 8000, false, false},
      {"mulaw triangle 100 Hz at 0.99", VoxFormat::mulaw, triangle, 100, 0.99, 8000, false, false},
      {"mulaw sine 1000 Hz at 0.001", VoxFormat::mulaw, sine, 1000, 0.001, 8000, false, false},
      {"alaw sine 1000 Hz at 0.001", VoxFormat::alaw, sine, 1000, 0.001, 8000, false, false},
      {"mulaw sine 440 Hz at 0.0003, dithered", VoxFormat::mulaw, sine, 440, 0.0003, 8000, true,
       false},
      {"alaw sawtooth 250 Hz at 0.003", VoxFormat::alaw, sawtooth, 250, 0.003, 8000, false, false},
      {"alaw square 666.67 Hz with tremolo", VoxFormat::alaw, square, 666.67, 0.99, 8000, false,
       true},
      {"mulaw square 666.67 Hz at 0.5", VoxFormat::mulaw, square, 666.67, 0.5, 8000, false, false},
      {"pcm8 square 666.67 Hz at 0.9", VoxFormat::pcm8, square, 666.67, 0.9, 8000, false, false},
      {"alaw sine 4000 Hz at 0.3, dithered", VoxFormat::alaw, sine, 4000, 0.3, 8000, true, false},
      {"alaw sawtooth 3000 Hz at 0.99 (6000 Hz)", VoxFormat::alaw, sawtooth, 3000, 0.99, 6000,
       false, false},
      {"pcm8 square 3000 Hz with tremolo (6000 Hz)", VoxFormat::pcm8, square, 3000, 0.99, 6000,
       false, true},
      {"pcm16 square 3000 Hz, dithered (6000 Hz)", VoxFormat::pcm16, square, 3000, 0.99, 6000, true,
       false},
      {"adpcm square 4000 Hz at 0.3", VoxFormat::adpcm, square, 4000, 0.3, 8000, false, false},
      {"adpcm square 4000 Hz at 0.01", VoxFormat::adpcm, square, 4000, 0.01, 8000, false, true},
      {"adpcm sawtooth 3000 Hz with tremolo (6000 Hz)", VoxFormat::adpcm, sawtooth, 3000, 0.99,
       6000, false, true},
      {"adpcm sawtooth 666.67 Hz at 0.99 (6000 Hz)", VoxFormat::adpcm, sawtooth, 666.67, 0.99, 6000,
       false, false},
      {"adpcm pair 3700 Hz at 0.3", VoxFormat::adpcm, pair, 3700, 0.3, 8000, false, false},
      {"adpcm sine 3700 Hz at 0.99", VoxFormat::adpcm, sine, 3700, 0.99, 8000, false, false},
      {"adpcm-swapped square 888.89 Hz with tremolo", VoxFormat::adpcmLowFirst, square, 888.89,
       0.99, 8000, false, true},
      {"adpcm-swapped pair 3000 Hz at 0.99", VoxFormat::adpcmLowFirst, pair, 3000, 0.99, 8000,
       false, false},
      {"adpcm-swapped square 529.66 Hz at 0.3", VoxFormat::adpcmLowFirst, square, 529.66, 0.3, 8000,
       false, false},
      {"adpcm-swapped sine 1191.74 Hz with tremolo", VoxFormat::adpcmLowFirst, sine, 1191.74, 0.99,
       8000, false, true},
  };
  std::uint32_t seed = 1;
  for (const Case& entry : cases) {
    const Samples samples = generated_wave(entry.shape, entry.hertz, entry.amplitude, entry.rate,
                                           2.0, entry.dither, entry.tremolo, seed++);
    Bytes bytes;
    switch (entry.format) {
      case VoxFormat::mulaw:
      case VoxFormat::alaw:
        bytes = g711(samples, entry.format);
        break;
      case VoxFormat::pcm8:
        bytes = pcm8(samples);
        break;
      case VoxFormat::pcm16:
        bytes = pcm16(samples);
        break;
      default: {
        bytes.resize(encoded_byte_count(samples.size()));
        AdpcmState state;
        encode_vox_buffer(samples, bytes, state);
        if (entry.format == VoxFormat::adpcmLowFirst) bytes = nibbles_swapped(bytes);
      }
    }
    survey.file("adversarial waves", entry.name, bytes, entry.format, entry.rate);
  }
  // What a denser sweep found (bench/detection_sweep.cpp): loud DTMF and
  // squares with a tremolo in the other order of the nibbles, waves of two or
  // three samples a period under every reading, whichever is named, even
  // near silence.
  struct Found {
    const char* name;
    VoxFormat format;
    WaveRecipe wave;
    bool dtmf = false;
    bool comparison = false;  // the textbook ADPCM encoder
    std::size_t idle = 0;     // bytes of 0 before the sound
    std::size_t from = 0;     // bytes cut from the start
  };
  const std::vector<Found> found = {
      {"adpcm-swapped DTMF at 0.8 (6000 Hz)",
       VoxFormat::adpcmLowFirst,
       {.amplitude = 0.8, .rate = 6000, .seconds = 1.02},
       true},
      {"adpcm-swapped DTMF at 0.99, cut",
       VoxFormat::adpcmLowFirst,
       {.amplitude = 0.99, .rate = 8000, .seconds = 2.8},
       true,
       true,
       0,
       157},
      {"adpcm-swapped square 869.29 Hz at 0.91, dithered (6000 Hz)",
       VoxFormat::adpcmLowFirst,
       {.shape = 1,
        .hertz = 869.29,
        .amplitude = 0.91,
        .rate = 6000,
        .seconds = 2.88,
        .dither = true,
        .phase = 0.06}},
      {"adpcm-swapped square 750 Hz with a fast tremolo (6000 Hz)",
       VoxFormat::adpcmLowFirst,
       {.shape = 1,
        .hertz = 750,
        .amplitude = 0.95,
        .rate = 6000,
        .seconds = 0.89,
        .tremoloHertz = 14.4,
        .tremoloDepth = 0.67}},
      {"adpcm-swapped sawtooth 2666.67 Hz with tremolo",
       VoxFormat::adpcmLowFirst,
       {.shape = 2,
        .hertz = 8000.0 / 3,
        .amplitude = 0.9,
        .seconds = 2.9,
        .dither = true,
        .tremoloHertz = 2.9,
        .tremoloDepth = 0.37}},
      {"pcm8 square 711.5 Hz with a deep tremolo (6000 Hz)",
       VoxFormat::pcm8,
       {.shape = 1,
        .hertz = 711.5,
        .amplitude = 0.9,
        .rate = 6000,
        .seconds = 0.83,
        .dither = true,
        .tremoloHertz = 15.9,
        .tremoloDepth = 0.9},
       false,
       false,
       0,
       2275},
      {"pcm8 square 2666.67 Hz with tremolo",
       VoxFormat::pcm8,
       {.shape = 1,
        .hertz = 8000.0 / 3,
        .amplitude = 0.9,
        .seconds = 1.5,
        .dither = true,
        .tremoloHertz = 15.7,
        .tremoloDepth = 0.32}},
      {"mulaw sawtooth 3000 Hz at 0.0007 (6000 Hz)",
       VoxFormat::mulaw,
       {.shape = 2, .hertz = 3000, .amplitude = 0.0007, .rate = 6000, .seconds = 2.68}},
      {"pcm16 sawtooth 1333.33 Hz at 0.95, dithered",
       VoxFormat::pcm16,
       {.shape = 2,
        .hertz = 8000.0 / 6,
        .amplitude = 0.95,
        .seconds = 2.75,
        .dither = true,
        .seed = 2}},
      {"pcm16 sawtooth 3000 Hz, dithered (6000 Hz)",
       VoxFormat::pcm16,
       {.shape = 2,
        .hertz = 3000,
        .amplitude = 0.6544,
        .rate = 6000,
        .seconds = 2.87,
        .dither = true}},
  };
  for (const Found& entry : found) {
    const Samples samples =
        entry.dtmf ? signal_generator_dtmf(entry.wave) : signal_generator_wave(entry.wave);
    Bytes bytes = encode_as(entry.format, samples, entry.comparison);
    bytes = with_idle_start(cut(bytes, entry.from, bytes.size()), 0, entry.idle);
    survey.file("adversarial waves", entry.name, bytes, entry.format, entry.wave.rate);
  }
  // Quiet speech: in either order of the nibbles ADPCM reads alike, and 8-bit
  // PCM is near silence.
  std::size_t fixture = 0;
  for (const Samples& voice : speech(8000)) {
    for (const double level : {-45.0, -40.0}) {
      const std::string name = "speech " + std::to_string(fixture) + " at " +
                               std::to_string(static_cast<int>(level)) + " dB";
      const Samples samples = at_level(voice, level);
      Bytes bytes(encoded_byte_count(samples.size()));
      AdpcmState state;
      encode_vox_buffer(samples, bytes, state);
      survey.file("adversarial quiet speech", "adpcm-swapped " + name, nibbles_swapped(bytes),
                  VoxFormat::adpcmLowFirst, 8000);
      survey.file("adversarial quiet speech", "adpcm " + name, bytes, VoxFormat::adpcm, 8000);
      survey.file("adversarial quiet speech", "pcm8 " + name, pcm8(samples), VoxFormat::pcm8, 8000);
    }
    ++fixture;
  }
}

}  // namespace

std::vector<std::int16_t> signal_generator_wave(const WaveRecipe& recipe) {
  std::mt19937 generator(recipe.seed);
  std::uniform_real_distribution<double> half(-0.5, 0.5);
  Samples samples(static_cast<std::size_t>(recipe.seconds * recipe.rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / recipe.rate;
    const double phase = std::fmod(recipe.hertz * t + recipe.phase, 1.0);
    const double value = recipe.shape == 0   ? std::sin(2 * M_PI * phase)
                         : recipe.shape == 1 ? (phase < 0.5 ? 1.0 : -1.0)
                         : recipe.shape == 2 ? 2 * phase - 1
                         : recipe.shape == 3
                             ? (phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase)
                             : (std::sin(2 * M_PI * phase) +
                                std::sin(2 * M_PI * (recipe.hertz * 1.7315 * t + recipe.phase))) /
                                   2;
    const double depth =
        1 - recipe.tremoloDepth * 0.5 * (1 + std::sin(2 * M_PI * recipe.tremoloHertz * t));
    double sample = recipe.amplitude * (recipe.tremoloHertz > 0 ? depth : 1.0) * 32767 * value;
    if (recipe.dither) sample += half(generator) + half(generator);
    samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(sample, -32768.0, 32767.0)));
  }
  return samples;
}

std::vector<std::int16_t> signal_generator_dtmf(const WaveRecipe& recipe) {
  const double keys[][2] = {{697, 1209}, {770, 1336}, {852, 1477}, {941, 1633}};
  Samples samples;
  for (std::size_t key = 0; samples.size() < static_cast<std::size_t>(recipe.seconds * recipe.rate);
       ++key) {
    WaveRecipe tone = recipe;
    tone.shape = 0;
    tone.seconds = 0.1;
    tone.hertz = keys[key % 4][0];
    Samples low = signal_generator_wave(tone);
    tone.hertz = keys[key % 4][1];
    const Samples high = signal_generator_wave(tone);
    for (std::size_t i = 0; i < low.size(); ++i) {
      low[i] = static_cast<std::int16_t>((low[i] + high[i]) / 2);
    }
    samples.insert(samples.end(), low.begin(), low.end());
    samples.insert(samples.end(), static_cast<std::size_t>(0.05 * recipe.rate), 0);
  }
  return samples;
}

std::vector<std::uint8_t> encode_as(VoxFormat format, const std::vector<std::int16_t>& samples,
                                    bool comparison) {
  switch (format) {
    case VoxFormat::mulaw:
    case VoxFormat::alaw:
      return g711(samples, format);
    case VoxFormat::pcm8:
      return pcm8(samples);
    case VoxFormat::pcm16:
      return pcm16(samples);
    default:
      break;
  }
  Bytes bytes;
  if (comparison) {
    bytes = encode_by_comparison(samples, false);
  } else {
    bytes.resize(encoded_byte_count(samples.size()));
    AdpcmState state;
    encode_vox_buffer(samples, bytes, state);
  }
  return format == VoxFormat::adpcmLowFirst ? nibbles_swapped(bytes) : bytes;
}

DetectionSurvey survey_detection(CorpusSize size) {
  DetectionSurvey survey;
  Survey files(survey);
  for (const int rate : {8000, 6000}) {
    survey_adpcm(files, size, rate);
    survey_others(files, size, rate);
  }
  survey_adversarial(files);
  return survey;
}

std::vector<std::vector<std::int16_t>> speech_pieces(int rate) {
  std::vector<Samples> pieces;
  for (const Samples& voice : speech(rate)) {
    for (const double seconds : {1.0, 2.0, 4.0}) {
      for (const double start : {0.0, 0.5}) {
        const auto from = static_cast<std::size_t>(start * rate);
        const auto count = static_cast<std::size_t>(seconds * rate);
        if (from + count > voice.size()) continue;
        pieces.emplace_back(voice.begin() + static_cast<std::ptrdiff_t>(from),
                            voice.begin() + static_cast<std::ptrdiff_t>(from + count));
      }
    }
  }
  return pieces;
}

std::string verdict_table(const DetectionSurvey& survey) {
  std::string table;
  char line[256];
  std::snprintf(line, sizeof line, "%-40s %6s", "class \\ named as", "files");
  table += line;
  for (const char* column : kColumnNames) {
    std::snprintf(line, sizeof line, " %8s", column);
    table += line;
  }
  table += "  >=0.9 wrong  default right  default wrong  silently adpcm  1s+ named right\n";
  for (const auto& [name, verdicts] : survey.classes) {
    std::snprintf(line, sizeof line, "%-40s %6zu", name.c_str(), verdicts.files);
    table += line;
    for (const std::size_t count : verdicts.named) {
      std::snprintf(line, sizeof line, " %8zu", count);
      table += line;
    }
    std::snprintf(line, sizeof line, "  %11zu  %13zu  %13zu  %14zu  %7zu of %zu\n",
                  verdicts.wrongAtNinety, verdicts.convertedRight, verdicts.convertedWrong,
                  verdicts.silentlyAdpcm, verdicts.namedRightLong, verdicts.long_);
    table += line;
  }
  return table;
}

}  // namespace sondrel::testing
