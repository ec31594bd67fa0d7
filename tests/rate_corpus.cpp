// Recordings at 6000 and 8000 Hz, through each coding, for hearing their rate.
#include "rate_corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <span>

#include "codecs/decoder.h"
#include "codecs/encoder.h"
#include "codecs/g711.h"
#include "sound_files.h"
#include "test_support.h"

namespace sondrel::testing {

const char* rate_class_name(RateClass kind) {
  switch (kind) {
    case RateClass::speech:
      return "speech of 3 s or more";
    case RateClass::shortSpeech:
      return "speech under 3 s";
    case RateClass::tones:
      return "tones";
    default:
      return "music, noise, other tones";
  }
}

const char* coding_name(Coding coding) {
  switch (coding) {
    case Coding::adpcm:
      return "adpcm";
    case Coding::adpcmMultiplied:
      return "adpcm (multiplication rule)";
    case Coding::adpcmCut:
      return "adpcm cut at an odd byte";
    case Coding::mulaw:
      return "mulaw";
    default:
      return "alaw";
  }
}

std::vector<SpeechSource> fixture_speech() {
  std::vector<SpeechSource> sources;
  for (const std::string& name : speech_fixture_names()) {
    sources.push_back({name, to_float(load_speech_fixture(name)), 8000});
  }
  return sources;
}

namespace {

std::vector<std::int16_t> decode_adpcm(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> samples(2 * bytes.size());
  AdpcmState state;
  decode_vox_codes(bytes, samples, state);
  return samples;
}

std::vector<std::int16_t> expand(const std::string& bytes, VoxFormat format) {
  std::vector<std::int16_t> samples(bytes.size());
  const auto& table = format == VoxFormat::mulaw ? kMuLawExpansion : kALawExpansion;
  std::transform(bytes.begin(), bytes.end(), samples.begin(),
                 [&](char byte) { return table[static_cast<std::uint8_t>(byte)]; });
  return samples;
}

}  // namespace

std::vector<float> band_pass(const std::vector<float>& samples, int rate, double lowHz,
                             double highHz) {
  constexpr int kHalfTaps = 200;
  std::vector<float> taps(2 * kHalfTaps + 1);
  const double low = lowHz / rate;
  const double high = highHz / rate;
  for (int i = -kHalfTaps; i <= kHalfTaps; ++i) {
    const double ideal = i == 0 ? 2 * (high - low)
                                : (std::sin(2 * std::numbers::pi * high * i) -
                                   std::sin(2 * std::numbers::pi * low * i)) /
                                      (std::numbers::pi * i);
    const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * i / kHalfTaps) +
                          0.08 * std::cos(2 * std::numbers::pi * i / kHalfTaps);
    taps[static_cast<std::size_t>(i + kHalfTaps)] = static_cast<float>(ideal * window);
  }
  std::vector<float> filtered(samples.size(), 0.0f);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    double sum = 0;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(n + k) - kHalfTaps;
      if (at >= 0 && at < std::ssize(samples))
        sum += taps[k] * samples[static_cast<std::size_t>(at)];
    }
    filtered[n] = static_cast<float>(sum);
  }
  return filtered;
}

namespace {

// The 300-3400 Hz of a telephone channel.
std::vector<float> telephone_band(const std::vector<float>& samples, int rate) {
  return band_pass(samples, rate, 300, 3400);
}

std::vector<std::int16_t> at_level(const std::vector<float>& samples, double peakOfFullScale) {
  float peak = 1e-9f;
  for (const float sample : samples) peak = std::max(peak, std::abs(sample));
  std::vector<std::int16_t> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(), [&](float sample) {
    return static_cast<std::int16_t>(std::lround(sample / peak * peakOfFullScale * 32767));
  });
  return out;
}

using Tone = std::vector<double>;  // frequencies sounding together

// `tones`, each on for `on` seconds and off for `off`, in turn, for `seconds`.
std::vector<std::int16_t> cadence(int rate, const std::vector<Tone>& tones, double on, double off,
                                  double seconds, double amplitude = 8000) {
  return pulsed(rate, {tones, {on, off}, seconds, amplitude});
}

// Music on hold as a cheap keyboard plays it: a melody with harmonics over
// sustained chords, each note with an attack and a decay.
std::vector<std::int16_t> music(int rate, double seconds, std::uint32_t seed, double tempo) {
  std::mt19937 generator(seed);
  const double scale[] = {0, 2, 4, 5, 7, 9, 11, 12};
  std::uniform_int_distribution<int> step(0, 7);
  const auto total = static_cast<std::size_t>(seconds * rate);
  std::vector<double> mix(total, 0.0);
  const auto noteLength = static_cast<std::size_t>(rate * 60.0 / tempo);
  for (std::size_t start = 0; start < total; start += noteLength) {
    const double melody = 440 * std::pow(2.0, scale[step(generator)] / 12.0);
    const double root = 110 * std::pow(2.0, scale[step(generator) % 5] / 12.0);
    for (std::size_t i = 0; i < noteLength && start + i < total; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double envelope = std::min(1.0, t / 0.02) * std::exp(-2 * t);
      double value = 0;
      for (int harmonic = 1; harmonic <= 4; ++harmonic) {
        value += std::sin(2 * std::numbers::pi * melody * harmonic * t) / harmonic;
      }
      for (const double interval : {1.0, 1.26, 1.5}) {
        value += 0.4 * std::sin(2 * std::numbers::pi * root * interval * t);
      }
      mix[start + i] = envelope * value;
    }
  }
  std::vector<float> floats(mix.begin(), mix.end());
  return at_level(floats, 0.5);
}

std::vector<std::int16_t> noise(int rate, double seconds, double smoothing, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> gauss(0, 1);
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  double value = 0;
  for (float& sample : samples) {
    value = smoothing * value + (1 - smoothing) * gauss(generator);
    sample = static_cast<float>(value);
  }
  return at_level(samples, 0.3);
}

void add_codings(std::vector<RateCase>& cases, const RateCase& recording,
                 const std::vector<Coding>& codings) {
  for (const Coding coding : codings) {
    RateCase coded = recording;
    coded.name += std::string(", ") + coding_name(coding);
    coded.samples = through_coding(recording.samples, coding);
    cases.push_back(std::move(coded));
  }
}

}  // namespace

std::vector<std::int16_t> pulsed(int rate, const Pulsing& pulsing) {
  const auto total = static_cast<std::size_t>(pulsing.seconds * rate);
  std::vector<double> mix;
  mix.reserve(total);
  std::size_t next = 0;
  double level = 0;  // the tail's level, rung on from the last sound
  const double tailFall = pulsing.tailSeconds > 0 ? std::exp(-1 / (pulsing.tailSeconds * rate)) : 0;
  std::size_t sinceOn = 0;  // samples from the last on, ringing on through the gap after it
  while (mix.size() < total) {
    const std::size_t segment = next++;
    const bool on = segment % 2 == 0;
    if (on) sinceOn = 0;
    const std::vector<double>& tone = pulsing.tones[(segment / 2) % pulsing.tones.size()];
    const double seconds = pulsing.onOff[segment % pulsing.onOff.size()];
    const auto length = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < length; ++i, ++sinceOn) {
      const double time = static_cast<double>(sinceOn) / rate;
      level = on ? 1 : level * tailFall;
      double value = 0;
      for (const double hz : tone) {
        value += std::sin(2 * std::numbers::pi * hz * pulsing.detune * time);
      }
      const double tremolo =
          1 - pulsing.tremoloDepth *
                  (0.5 - 0.5 * std::cos(2 * std::numbers::pi * pulsing.tremoloHz * time));
      mix.push_back(pulsing.amplitude * level * tremolo * value / static_cast<double>(tone.size()));
    }
  }
  mix.resize(total);
  std::vector<std::int16_t> samples(total);
  std::transform(mix.begin(), mix.end(), samples.begin(),
                 [](double value) { return static_cast<std::int16_t>(value); });
  return samples;
}

std::vector<std::int16_t> dtmf_sequence(int rate, double seconds) {
  return cadence(rate, {{697, 1209}, {770, 1336}, {852, 1477}, {941, 1633}}, 0.1, 0.05, seconds);
}

std::string adpcm_bytes(const std::vector<std::int16_t>& samples) {
  std::string bytes(encoded_byte_count(samples.size()), '\0');
  AdpcmState state;
  encode_vox_buffer(samples, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()),
                    state);
  return bytes;
}

std::vector<std::int16_t> decoded_as(const std::string& bytes, VoxFormat format) {
  const std::span<const std::uint8_t> codes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size());
  std::vector<std::int16_t> samples;
  switch (format) {
    case VoxFormat::adpcm:
      return decode_adpcm(codes);
    case VoxFormat::adpcmLowFirst: {
      // The same codes, each byte's two put in the standard's order.
      std::vector<std::uint8_t> inOrder(codes.begin(), codes.end());
      for (std::uint8_t& byte : inOrder) byte = static_cast<std::uint8_t>(byte << 4 | byte >> 4);
      return decode_adpcm(inOrder);
    }
    case VoxFormat::mulaw:
    case VoxFormat::alaw:
      return expand(bytes, format);
    case VoxFormat::pcm8:
      // Unsigned: 128 is silence; each step is 256 of the 16-bit scale.
      for (const std::uint8_t byte : codes) {
        samples.push_back(static_cast<std::int16_t>((byte - 128) * 256));
      }
      return samples;
    case VoxFormat::pcm16:
      for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
        samples.push_back(static_cast<std::int16_t>(codes[i] | codes[i + 1] << 8));
      }
      return samples;
  }
  return samples;
}

std::vector<std::int16_t> through_coding(const std::vector<std::int16_t>& samples, Coding coding) {
  switch (coding) {
    case Coding::mulaw:
      return expand(g711_compress(samples, VoxFormat::mulaw), VoxFormat::mulaw);
    case Coding::alaw:
      return expand(g711_compress(samples, VoxFormat::alaw), VoxFormat::alaw);
    default:
      break;
  }
  std::vector<std::uint8_t> bytes(encoded_byte_count(samples.size()));
  AdpcmState state;
  if (coding == Coding::adpcmMultiplied) {
    encode_with_rule(samples, bytes, state, multiplied_difference);
  } else {
    encode_vox_buffer(samples, bytes, state);
  }
  // A file cut from a longer recording starts where its decoder's state is not.
  const std::size_t cut =
      coding == Coding::adpcmCut ? std::min<std::size_t>(1001, bytes.size()) : 0;
  return decode_adpcm(std::span(bytes).subspan(cut));
}

std::vector<std::int16_t> record(const SpeechSource& source, int rate, bool telephoneBand,
                                 double peak) {
  const std::vector<float> band =
      telephoneBand ? telephone_band(source.samples, source.rate) : source.samples;
  return at_level(resample(band, source.rate, rate), peak);
}

std::vector<std::int16_t> record_through(const SpeechSource& source, int rate, double lowHz,
                                         double highHz, double peak) {
  return at_level(
      resample(band_pass(source.samples, source.rate, lowHz, highHz), source.rate, rate), peak);
}

std::vector<RateCase> speech_cases(const std::vector<SpeechSource>& sources,
                                   const std::vector<Coding>& codings, double seconds,
                                   const std::vector<double>& peaks) {
  std::vector<RateCase> cases;
  for (const SpeechSource& source : sources) {
    for (const bool telephone : {false, true}) {
      for (const int rate : {8000, 6000}) {
        for (const double peak : peaks) {
          char level[32];
          std::snprintf(level, sizeof level, ", peak %.0f dBFS", 20 * std::log10(peak));
          RateCase recording{source.name + (telephone ? ", telephone band" : ", wideband") + level +
                                 " at " + std::to_string(rate),
                             RateClass::speech, rate, record(source, rate, telephone, peak)};
          if (seconds > 0) {
            recording.samples.resize(
                std::min(recording.samples.size(), static_cast<std::size_t>(seconds * rate)));
          }
          const double length = static_cast<double>(recording.samples.size()) / rate;
          recording.kind = length >= 3 ? RateClass::speech : RateClass::shortSpeech;
          add_codings(cases, recording, codings);
        }
      }
    }
  }
  return cases;
}

std::vector<RateCase> tone_cases(const std::vector<Coding>& codings) {
  const std::vector<Tone> digits = {{697, 1209}, {770, 1336}, {852, 1477}, {941, 1633},
                                    {697, 1477}, {852, 1209}, {941, 1336}, {770, 1633}};
  struct Sequence {
    const char* name;
    std::vector<Tone> tones;
    std::vector<double> onOff;
    double seconds;
  };
  // "cycles": long enough for two whole cycles of the pair's own cadence.
  const std::vector<Sequence> sequences = {
      {"DTMF, 100 ms digits", digits, {0.1, 0.05}, 3},
      {"DTMF, 40 ms digits", digits, {0.04, 0.04}, 2},
      {"DTMF, 250 ms digits", digits, {0.25, 0.25}, 4},
      {"dial tone 350+440", {{350, 440}}, {10, 0}, 5},
      {"ringback 440+480", {{440, 480}}, {2, 4}, 12},
      {"ringback 440+480, cycles", {{440, 480}}, {2, 4}, 20},
      {"busy 480+620, cycles", {{480, 620}}, {0.5, 0.5}, 4},
      {"reorder 480+620, cycles", {{480, 620}}, {0.25, 0.25}, 2},
      {"UK ringing 400+450", {{400, 450}}, {0.4, 0.2}, 3},
      {"UK ringing 400+450, cycles", {{400, 450}}, {0.4, 0.2, 0.4, 2}, 9},
      {"test tone 1004", {{1004}}, {3, 0}, 3},
      {"European dial tone 425", {{425}}, {3, 0}, 3},
      {"fax answer 2100", {{2100}}, {3, 0}, 3},
      {"fax calling 1100", {{1100}}, {0.5, 3}, 7},
      {"information tones", {{950}, {1400}, {1800}}, {0.33, 0.0}, 2},
  };
  std::vector<RateCase> cases;
  for (const Sequence& sequence : sequences) {
    for (const int rate : {8000, 6000}) {
      add_codings(cases,
                  {std::string(sequence.name) + " at " + std::to_string(rate), RateClass::tones,
                   rate, pulsed(rate, {sequence.tones, sequence.onOff, sequence.seconds})},
                  codings);
    }
  }
  return cases;
}

std::vector<RateCase> adversarial_cases(const std::vector<SpeechSource>& speech) {
  std::vector<RateCase> cases;
  for (const int rate : {8000, 6000}) {
    const std::string at = " at " + std::to_string(rate);
    std::vector<RateCase> recordings = {
        {"music on hold, slow" + at, RateClass::other, rate, music(rate, 8, 1, 70)},
        {"music on hold, quick" + at, RateClass::other, rate, music(rate, 5, 2, 160)},
        {"white noise" + at, RateClass::other, rate, noise(rate, 3, 0, 3)},
        {"rumbling noise" + at, RateClass::other, rate, noise(rate, 3, 0.95, 4)},
        {"silence" + at, RateClass::other, rate,
         std::vector<std::int16_t>(static_cast<std::size_t>(3 * rate), 0)},
        {"tone 500" + at, RateClass::other, rate, cadence(rate, {{500}}, 3, 0, 3)},
        {"tone 1500" + at, RateClass::other, rate, cadence(rate, {{1500}}, 3, 0, 3)},
        {"pair 600+1300" + at, RateClass::other, rate, cadence(rate, {{600, 1300}}, 0.2, 0.1, 3)},
        {"chord" + at, RateClass::other, rate, cadence(rate, {{261.6, 329.6, 392.0}}, 3, 0, 3)},
        {"music on hold, 120 beats" + at, RateClass::other, rate, music(rate, 6, 3, 120)},
        {"music on hold, 160 beats" + at, RateClass::other, rate, music(rate, 6, 4, 160)},
    };
    // Pairs that one reading takes for a call-progress pair, pulsed at the
    // times the other reading would ask of it: the frequencies and the
    // cadence name different rates. And pulsed at the times of the same
    // reading, but swelling and fading, or ringing on into each gap, as
    // notes do and a generator's tones do not.
    const double raised = 4.0 / 3;
    const double lowered = 0.75;
    const double toRead = rate == 8000 ? raised : lowered;  // the other reading's frequencies
    const std::vector<Pulsing> pulsings = {
        {{{440 * toRead, 480 * toRead}}, {2, 4}, 20},
        {{{480 * toRead, 620 * toRead}}, {0.5, 0.5}, 4},
        {{{400 * toRead, 450 * toRead}}, {0.4, 0.2, 0.4, 2}, 9},
        {{{480 * toRead, 620 * toRead}}, {0.25 / toRead, 0.25 / toRead}, 3, 8000, 1, 5, 0.6},
        {{{440 * toRead, 480 * toRead}}, {2 / toRead, 4 / toRead}, 20, 8000, 1, 0, 0, 0.1},
    };
    const char* const pulsingNames[] = {
        "ringback's pair at the other reading, on its own times",
        "busy's pair at the other reading, on its own times",
        "UK ringing's pair at the other reading, on its own times",
        "reorder's pair and times at the other reading, with tremolo",
        "ringback's pair and times at the other reading, ringing on into the gaps"};
    for (std::size_t i = 0; i < pulsings.size(); ++i) {
      recordings.push_back(
          {pulsingNames[i] + at, RateClass::other, rate, pulsed(rate, pulsings[i])});
    }
    for (const SpeechSource& source : speech) {
      std::vector<std::int16_t> samples = record(source, rate, true);
      samples.resize(std::min(samples.size(), static_cast<std::size_t>(rate / 2)));
      recordings.push_back(
          {source.name + ", half a second" + at, RateClass::shortSpeech, rate, std::move(samples)});
    }
    for (RateCase& recording : recordings) add_codings(cases, recording, {Coding::adpcm});
  }
  return cases;
}

std::string describe(const RateCues& cues) {
  char text[400];
  std::snprintf(text, sizeof text,
                "frames %zu active %zu voiced %zu tones 8k %zu 6k %zu both %zu other %zu; "
                "pitch %.0f Hz moves %.3f, fundamental %.1f dB, top band %.1f dB, "
                "ceiling %.1f dB, spread %.1f dB",
                cues.frames, cues.activeFrames, cues.voicedFrames, cues.toneFrames8000,
                cues.toneFrames6000, cues.toneFramesBoth, cues.toneFramesOther, cues.pitchHz,
                cues.pitchMovement, cues.fundamentalDb, cues.topBandDb, cues.ceilingDb,
                cues.loudnessSpreadDb);
  return text;
}

RateSurvey survey_rates(const std::vector<RateCase>& cases) {
  RateSurvey survey;
  for (const RateCase& recording : cases) {
    const RateCues cues = measure_rate_cues(recording.samples);
    const RateGuess guess = judge_rate(cues);
    const std::size_t heard = !guess.rate ? 2 : *guess.rate == 8000 ? 0 : 1;
    const std::size_t band = !guess.rate || guess.confidence < kFirmRateConfidence ? 0
                             : guess.confidence < 0.99                             ? 1
                                                                                   : 2;
    ++survey.table[{recording.kind, recording.trueRate}][heard][band];
    ++survey.files[recording.kind];
    if (is_firm(guess)) {
      if (*guess.rate == recording.trueRate) {
        ++survey.firmRight[recording.kind];
      } else {
        survey.firmlyWrong.push_back(recording.name + ": heard " + std::to_string(*guess.rate) +
                                     " at " + std::to_string(guess.confidence).substr(0, 4) + "; " +
                                     describe(cues));
      }
    }
  }
  return survey;
}

}  // namespace sondrel::testing
