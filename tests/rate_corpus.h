// Recordings at 6000 and 8000 Hz, through each coding, for hearing their rate.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codecs/format_detection.h"
#include "codecs/rate_detection.h"

namespace sondrel::testing {

// What a recording holds, for the tables: speech is judged by its voice,
// tones by their frequencies, the rest must come out unsure or right.
enum class RateClass { speech, shortSpeech, tones, other };
const char* rate_class_name(RateClass kind);

struct RateCase {
  std::string name;
  RateClass kind = RateClass::other;
  int trueRate = 8000;
  std::vector<std::int16_t> samples;  // decoded, as a player reads them at 8000 Hz
};

// Speech as a source gives it: samples in ±1 at their own rate.
struct SpeechSource {
  std::string name;
  std::vector<float> samples;
  int rate = 8000;
};

// The committed speech fixtures, one voice each.
std::vector<SpeechSource> fixture_speech();

// The codings a recording may reach a VOX file through, decoded again.
enum class Coding { adpcm, adpcmMultiplied, adpcmCut, mulaw, alaw };
inline constexpr std::array kCodings = {Coding::adpcm, Coding::adpcmMultiplied, Coding::adpcmCut,
                                        Coding::mulaw, Coding::alaw};
const char* coding_name(Coding coding);
std::vector<std::int16_t> through_coding(const std::vector<std::int16_t>& samples, Coding coding);

// A source recorded at `rate`: through a telephone channel's 300-3400 Hz band
// first when asked, resampled, its peak at `peak` of full scale (6 dB under
// by default).
// A windowed-sinc band-pass from `lowHz` to `highHz`.
std::vector<float> band_pass(const std::vector<float>& samples, int rate, double lowHz,
                             double highHz);
// `source` through a channel from `lowHz` to `highHz`, recorded at `rate`.
std::vector<std::int16_t> record_through(const SpeechSource& source, int rate, double lowHz,
                                         double highHz, double peak);
std::vector<std::int16_t> record(const SpeechSource& source, int rate, bool telephoneBand,
                                 double peak = 0.5);

// Speech cases from `sources`: both rates, with and without the telephone
// band, through `codings`, at each peak level of `peaks`; `seconds` cuts each
// (0: whole).
std::vector<RateCase> speech_cases(const std::vector<SpeechSource>& sources,
                                   const std::vector<Coding>& codings, double seconds = 0,
                                   const std::vector<double>& peaks = {0.5});

// DTMF sequences and call-progress and test tones, at both rates, through `codings`.
std::vector<RateCase> tone_cases(const std::vector<Coding>& codings);

// What nobody tuned the hearing to: music on hold, noise, silence, tones at
// frequencies no standard uses, speech too short to judge.
std::vector<RateCase> adversarial_cases(const std::vector<SpeechSource>& speech);

// Tones pulsed on and off: each of `tones` (frequencies sounding together)
// in turn for the next on-time of `onOff`, whose times (seconds) alternate
// from an "on"; for the attacks on the cadence, also tuned by `detune`,
// swayed by a tremolo, and ringing on through each gap with a tail that falls
// by 1/e every `tailSeconds`.
struct Pulsing {
  std::vector<std::vector<double>> tones;
  std::vector<double> onOff;
  double seconds = 0;
  double amplitude = 8000;
  double detune = 1;
  double tremoloHz = 0;
  double tremoloDepth = 0;  // 0 to 1
  double tailSeconds = 0;
};
std::vector<std::int16_t> pulsed(int rate, const Pulsing& pulsing);

// DTMF digits, 100 ms on and 50 ms off, recorded at `rate`.
std::vector<std::int16_t> dtmf_sequence(int rate, double seconds);

// Samples as a VOX file of ADPCM codes from the reset state, and back.
std::string adpcm_bytes(const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> decoded_as(const std::string& bytes, VoxFormat format);

// True rate x heard rate x confidence band, per class.
struct RateSurvey {
  // Key: class, true rate; value: counts by heard (8000, 6000, unsure) and band.
  // Bands: 0: below 0.9 (or unsure), 1: 0.9 to 0.99, 2: 0.99 and up.
  std::map<std::pair<RateClass, int>, std::array<std::array<int, 3>, 3>> table;
  std::map<RateClass, std::size_t> files;
  std::map<RateClass, std::size_t> firmRight;
  std::vector<std::string> firmlyWrong;  // the faults, each with its cues
};

RateSurvey survey_rates(const std::vector<RateCase>& cases);
std::string describe(const RateCues& cues);

}  // namespace sondrel::testing
