// Hearing whether a recording was made at 6000 or 8000 Hz from its samples read at 8000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace sondrel {

// A recording made at 6000 Hz and played at 8000 has every frequency raised by
// 4/3; nothing in a headerless file says which it is, so it is heard. The model
// is the project's own: a few measures and hand-set limits, no trained weights.
//  1. Tones: frames that hold one or two steady sine tones are matched against
//     the standard telephone tones (DTMF pairs, dial, ringback and busy tones,
//     the 1004 Hz test tone, fax and modem tones, information tones). A
//     standard set at its own frequencies says 8000; the same set raised by
//     4/3 says 6000 (no standard tone lies within 1.2% of another raised).
//     Tones that neither explains stop the verdict. Two different DTMF
//     digits, the three steps of the special information tones, and a
//     call-progress pair that also keeps its standard on and off times
//     (ringback, busy, reorder, the UK's ringing tone) for two whole cycles
//     at the same reading, name a rate firmly: read at the other rate, the
//     times move by 4/3 as the frequencies do. A lone pair or digit, or the
//     steady dial tone, names its rate below the firm confidence, since two
//     notes of a tune can be one at the other reading.
//  2. Band edges, in speech: a telephone channel passes about 300 to 3400 Hz.
//     Its high-pass takes the voice's fundamental away; at 8000 Hz its
//     low-pass leaves the top of the band (3.5 to 3.8 kHz) nearly empty,
//     while a recording made at 6000 Hz fills that top once read at 8000.
//     A quiet line fills an empty top too, with the coding's noise, which
//     is as loud in the last bins (3.85 to 3.97 kHz) as in the top: a top
//     is taken for sound only when it stands well above those last bins,
//     where a recording made at 6000 Hz has its anti-alias edge.
//  3. Pitch, in speech heard without a channel, at its extremes only: a median
//     pitch of 112 Hz or less is no adult voice raised by 4/3, one of 265 Hz
//     or more rarely an adult voice as recorded. Between them a man's voice at
//     6000 Hz and a woman's at 8000 sound alike, and the rate stays unsure.
// The two speech cues name a rate below the firm confidence, alone or together:
// a deep voice at 6000 behind a low-pass near 2500 Hz, a child's voice at 8000
// through a channel a little wide, or speech played at the other rate's speed
// has both cues of the other rate. Only tones name a rate firmly.
// Only sound that passes as speech (enough voiced frames, a pitch that moves,
// a level that comes and goes, few steady tones) is judged by its voice; music,
// noise, silence and unknown tones come out unsure. The limits leave a margin
// on both sides over the corpus that bench/rate_figures.cpp surveys.
struct RateCues {
  std::size_t frames = 0;           // frames analysed
  std::size_t activeFrames = 0;     // loud enough to judge
  std::size_t voicedFrames = 0;     // with a clear pitch
  std::size_t toneFrames8000 = 0;   // explained by standard tones at 8000 Hz only
  std::size_t toneFrames6000 = 0;   // explained by standard tones raised by 4/3 only
  std::size_t toneFramesBoth = 0;   // explained either way
  std::size_t toneFramesOther = 0;  // one or two steady tones that neither explains
  unsigned tonePairs = 0;           // which DTMF or call-progress pairs were heard, a bit each
  unsigned informationTones = 0;    // which of the information tones' three steps were heard
  double pitchHz = 0;               // median pitch of the voiced frames
  double pitchMovement = 0;         // median relative pitch change between voiced frames
  double fundamentalDb = 0;         // the voice's fundamental against its next harmonics
  double topBandDb = 0;             // 3.5-3.8 kHz against 2.4-3.2 kHz, average spectrum
  double ceilingDb = 0;             // 3.5-3.75 kHz against 3.85-3.97 kHz, the same
  double loudnessSpreadDb = 0;      // spread of the active frames' levels
  std::size_t cadenceCycles = 0;    // whole cycles of a lone pair's own cadence, at its reading
};

enum class RateCue { none, tones, voice, bandEdge };

struct RateGuess {
  std::optional<int> rate;  // 6000 or 8000; nothing: unsure
  double confidence = 0;    // 0.5 to 1 for the rate named; 0 when unsure
  RateCue cue = RateCue::none;
  // A lone call-progress pair whose cadence the samples heard were too few
  // to time: hearing up to kCadenceSamples might make it firm.
  bool timeCadence = false;
};

// From this confidence a heard rate is acted on: used by -r auto, and said
// against a rate asked for.
inline constexpr double kFirmRateConfidence = 0.9;

// How many samples from the start hearing looks at: six seconds at 8000 Hz
// keep the cost flat for files of any length.
inline constexpr std::size_t kRateHearingSamples = 6 * 8000;

// From how many samples a conversion at a given rate hears the content, to
// warn when it contradicts that rate: three seconds at 8000 Hz. Hearing
// every small file slowed a batch of them by half or more.
inline constexpr std::size_t kRateWarningSamples = 3 * 8000;

// How many samples from the start a lone call-progress pair's cadence is
// timed over: twenty seconds at 8000 Hz hold two whole cycles of the slowest
// (ringback's, 6 s) wherever they begin. Only the level is read past
// kRateHearingSamples, and only when the tones ask for it.
inline constexpr std::size_t kCadenceSamples = 20 * 8000;

RateCues measure_rate_cues(std::span<const std::int16_t> samples);
RateGuess judge_rate(const RateCues& cues);

// Hears the rate of decoded samples read as 8000 Hz, whatever format gave them
// (up to kRateHearingSamples are used, and up to kCadenceSamples of the
// level to time a lone call-progress pair's cadence).
RateGuess hear_rate(std::span<const std::int16_t> samples);

constexpr bool is_firm(const RateGuess& guess) {
  return guess.rate.has_value() && guess.confidence >= kFirmRateConfidence;
}

// hear_rate() when it is firm, and unsure otherwise: what -r auto and the
// warning act on, at about three quarters of the cost for sound that is no
// tones, whose voice is not measured.
RateGuess hear_firm_rate(std::span<const std::int16_t> samples);

}  // namespace sondrel
