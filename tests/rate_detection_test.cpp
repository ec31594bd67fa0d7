// Hearing the rate a recording was made at: tones, speech through each coding,
// what nobody tuned the hearing to, and -r auto's conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "codecs/rate_detection.h"
#include "convert/convert_file.h"
#include "rate_corpus.h"
#include "sound_files.h"
#include "test_support.h"

namespace sondrel {
namespace {

using testing::RateCase;
using testing::RateClass;

std::string heard(const RateGuess& guess) {
  if (!guess.rate) return "unsure";
  return std::to_string(*guess.rate) + " at " + std::to_string(guess.confidence);
}

// The speech fixtures, each said over and over to four seconds, as a prompt
// that repeats itself: long enough to be judged as speech.
std::vector<testing::SpeechSource> four_second_speech() {
  std::vector<testing::SpeechSource> sources = testing::fixture_speech();
  for (testing::SpeechSource& source : sources) {
    const std::vector<float> once = source.samples;
    source.samples.clear();
    while (source.samples.size() < static_cast<std::size_t>(4 * source.rate)) {
      source.samples.insert(source.samples.end(), once.begin(), once.end());
      source.samples.insert(source.samples.end(), static_cast<std::size_t>(source.rate / 4), 0.0f);
    }
  }
  return sources;
}

// Runs of DTMF digits, the three steps of the information tones, and a
// call-progress pair that keeps its own cadence for two whole cycles are
// named firmly; a single tone, a steady pair or one too short for two cycles
// names its rate but never firmly, since a tone at an arbitrary frequency, or
// two notes of a tune, match one of them at one reading or the other often enough.
TEST(RateHearing, StandardTonesAreNamedAtTheirRateThroughEveryCoding) {
  for (const RateCase& recording :
       testing::tone_cases({testing::Coding::adpcm, testing::Coding::mulaw})) {
    const RateGuess guess = hear_rate(recording.samples);
    const bool firm = recording.name.find("DTMF") != std::string::npos ||
                      recording.name.find("information") != std::string::npos ||
                      recording.name.find("cycles") != std::string::npos;
    EXPECT_EQ(guess.rate, recording.trueRate) << recording.name << ": " << heard(guess);
    EXPECT_EQ(is_firm(guess), firm) << recording.name << ": " << heard(guess);
  }
}

// Decoding the other coding rule's codes, or codes cut at an odd byte, the
// decoder carries an offset through a tone's gaps: the cadence is timed all
// the same. (Reorder's quarter seconds, once cut at an odd byte and read at
// 6000, fill too few frames to be named at all, and are left out.)
TEST(RateHearing, ACadenceIsTimedThroughADecodersOffset) {
  std::size_t timed = 0;
  for (const RateCase& recording :
       testing::tone_cases({testing::Coding::adpcmMultiplied, testing::Coding::adpcmCut})) {
    if (recording.name.find("cycles") == std::string::npos ||
        recording.name.find("reorder") != std::string::npos) {
      continue;
    }
    ++timed;
    const RateGuess guess = hear_rate(recording.samples);
    EXPECT_TRUE(is_firm(guess) && guess.rate == recording.trueRate)
        << recording.name << ": " << heard(guess);
  }
  EXPECT_GT(timed, 0u);
}

// A call rings and is answered: ringback's cycles, then the answer's speech,
// louder than the tone, within the span its cadence is timed over. The
// cycles before the speech still name the rate.
TEST(RateHearing, RingingBeforeTheAnswersSpeechNamesTheRate) {
  const testing::SpeechSource voice = testing::fixture_speech().front();
  for (const int rate : {8000, 6000}) {
    SCOPED_TRACE(rate);
    std::vector<std::int16_t> call =
        testing::pulsed(rate, {{{440, 480}}, {2, 4}, 15, /*amplitude=*/4000});
    const std::vector<float> speech =
        voice.rate == rate ? voice.samples : testing::resample(voice.samples, voice.rate, rate);
    for (int repeat = 0; repeat < 3; ++repeat) {
      for (const float sample : speech) {
        call.push_back(static_cast<std::int16_t>(std::clamp(sample * 2.0f, -1.0f, 1.0f) * 16000));
      }
    }
    const RateGuess guess = hear_rate(call);
    EXPECT_TRUE(is_firm(guess) && guess.rate == rate) << heard(guess);
  }
}

// Two notes of hold music that are a standard pair at the other rate: B flat
// and D at 8000 Hz are the dial tone recorded at 6000, C and E at 6000 the
// dial tone at 8000, C and C sharp an octave up at 6000 the DTMF digit 3 at
// 8000, A sharp and B an octave up at 8000 the digit 9 at 6000. Nothing in the
// samples tells them apart from those tones, so none is a firm rate.
TEST(RateHearing, TwoNotesThatAreAStandardPairAtTheOtherRateAreNeverFirm) {
  struct Dyad {
    const char* name;
    double low;
    double high;
    int rate;
  };
  const Dyad dyads[] = {
      {"B flat 4 + D 5 at 8000", 466.16, 587.33, 8000},
      {"C 4 + E 4 at 6000", 261.63, 329.63, 6000},
      {"C 5 + C sharp 6 at 6000", 523.25, 1108.73, 6000},
      {"A sharp 5 + B 6 at 8000", 932.33, 1975.53, 8000},
  };
  // And a tune of two of them that read as two pairs at 6000: the dial tone
  // and the digit 9.
  std::vector<std::int16_t> tune;
  for (int repeat = 0; repeat < 4; ++repeat) {
    for (const Dyad& dyad : {dyads[0], dyads[3]}) {
      for (int i = 0; i < 8000; ++i) {
        const double t = i / 8000.0;
        tune.push_back(
            static_cast<std::int16_t>(8000 * (std::sin(2 * std::numbers::pi * dyad.low * t) +
                                              std::sin(2 * std::numbers::pi * dyad.high * t))));
      }
    }
  }
  EXPECT_FALSE(is_firm(hear_rate(tune))) << "a tune of two such dyads: " << heard(hear_rate(tune));
  for (const Dyad& dyad : dyads) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(6 * dyad.rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double t = static_cast<double>(i) / dyad.rate;
      samples[i] =
          static_cast<std::int16_t>(8000 * (std::sin(2 * std::numbers::pi * dyad.low * t) +
                                            std::sin(2 * std::numbers::pi * dyad.high * t)));
    }
    const RateGuess guess = hear_rate(samples);
    EXPECT_FALSE(is_firm(guess)) << dyad.name << ": " << heard(guess);
    EXPECT_FALSE(is_firm(hear_firm_rate(samples))) << dyad.name;
  }
}

// Tones at frequencies that no standard names, whose 3/4 or 4/3 lands near one
// of them, are never taken for a firm rate.
TEST(RateHearing, ASingleToneAtAnyFrequencyIsNeverAFirmRate) {
  for (const double frequency : {536.0, 565.0, 826.0, 1261.0, 1338.67, 1870.0, 2798.0, 3465.0}) {
    for (const int rate : {6000, 8000}) {
      std::vector<std::int16_t> tone(static_cast<std::size_t>(3 * rate));
      for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<std::int16_t>(
            9000 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
      }
      // Read at 8000 Hz, as every file is heard.
      const RateGuess guess = hear_rate(tone);
      EXPECT_FALSE(is_firm(guess)) << frequency << " Hz at " << rate << ": " << heard(guess);
    }
  }
}

// A tune of two pure notes, tuned so that they land on two steps of the
// information tones (913.8 and 1370.6 Hz, a fifth apart), at either
// reading: two steps are no more than two notes.
TEST(RateHearing, ATuneOnTwoInformationStepsIsNeverAFirmRate) {
  const double tuning = 913.8 / 932.33;  // A sharp 5 at 913.8 Hz
  const double notes[] = {932.33, 1396.91, 932.33, 1396.91, 1396.91, 932.33};
  for (const int rate : {6000, 8000}) {
    std::vector<std::int16_t> tune;
    for (int repeat = 0; repeat < 3; ++repeat) {
      for (const double note : notes) {
        // Written at 8000 Hz for 8000, and at 6000 Hz for 6000.
        const double frequency = note * tuning;
        for (int i = 0; i < rate * 3 / 10; ++i) {
          tune.push_back(static_cast<std::int16_t>(
              9000 * std::sin(2 * std::numbers::pi * frequency * i / rate)));
        }
      }
    }
    const RateGuess guess = hear_rate(tune);
    EXPECT_FALSE(is_firm(guess)) << "at " << rate << ": " << heard(guess) << "; "
                                 << testing::describe(measure_rate_cues(tune));
  }
}

// What cli_table_test's short file is: heard firmly by --probe, so that a
// conversion at a given rate, which does not hear it, leaves a warning out.
TEST(RateHearing, TwoSecondsOfDigitsAtSixThousandAreNamedFirmly) {
  const RateGuess guess = hear_rate(
      testing::decoded_as(testing::adpcm_bytes(testing::dtmf_sequence(6000, 2)), VoxFormat::adpcm));
  EXPECT_TRUE(is_firm(guess) && guess.rate == 6000) << heard(guess);
}

// A channel's band edges say 8000 or 6000, but firmly only beside a pitch
// that no voice raised by 4/3 has, which the fixtures' ordinary voices never
// have: through a channel they are named at their rate, not firmly, or unsure.
TEST(RateHearing, SpeechThroughATelephoneChannelIsNamedAtItsRateOrUnsure) {
  const auto cases = testing::speech_cases(
      four_second_speech(),
      {testing::Coding::adpcm, testing::Coding::adpcmCut, testing::Coding::alaw});
  std::size_t recordings = 0;
  for (const RateCase& recording : cases) {
    if (recording.name.find("telephone") == std::string::npos) continue;
    ++recordings;
    const RateGuess guess = hear_rate(recording.samples);
    EXPECT_TRUE(!is_firm(guess) || guess.rate == recording.trueRate)
        << recording.name << ": " << heard(guess) << "; "
        << testing::describe(measure_rate_cues(recording.samples));
  }
  EXPECT_EQ(recordings, 30u);
}

// Channels a little off the standard one move the band's edge as the other
// rate would, and voices at the ends of the range have the other reading's
// pitch: each cue alone names a rate, never firmly.
TEST(RateHearing, OneCueAloneIsNeverFirm) {
  struct Channel {
    int rate;
    double lowHz;
    double highHz;
  };
  const std::vector<Channel> channels = {{8000, 300, 3700},
                                         {8000, 300, 3800},
                                         {8000, 1000, 3900},
                                         {6000, 300, 2500},
                                         {6000, 50, 2400}};
  for (const testing::SpeechSource& source : four_second_speech()) {
    for (const Channel& channel : channels) {
      const auto samples =
          testing::record_through(source, channel.rate, channel.lowHz, channel.highHz, 0.5);
      const RateGuess guess = hear_rate(samples);
      EXPECT_TRUE(!is_firm(guess) || guess.rate == channel.rate)
          << source.name << " at " << channel.rate << " through " << channel.lowHz << "-"
          << channel.highHz << " Hz: " << heard(guess);
    }
  }
}

// Speech played at the other rate's speed before it was recorded has both
// voice cues of that rate at once. Slowed to three quarters and recorded at
// 6000 behind a low-pass near 2500 Hz, it reads at 8000 with the top of the
// band empty and a man's pitch at 8000; quickened by 4/3 and recorded at
// 8000 through a channel a little wider than 3400 Hz, with the top full and
// a child's pitch, as a woman's voice at 6000 reads. Deep voices at 6000 and
// children's at 8000 come as near. The two cues agreeing were taken for firm.
TEST(RateHearing, SpeechAtTheOtherRatesSpeedIsNeverFirmlyThatRate) {
  struct Attack {
    const char* name;
    int numerator;  // of the speed
    int denominator;
    int rate;
    double lowHz;
    double highHz;
  };
  const Attack attacks[] = {{"slowed", 3, 4, 6000, 300, 2400},
                            {"slowed", 3, 4, 6000, 300, 2500},
                            {"slowed", 3, 4, 6000, 50, 2600},
                            {"quickened", 4, 3, 8000, 300, 3600},
                            {"quickened", 4, 3, 8000, 300, 3900}};
  for (const testing::SpeechSource& voice : four_second_speech()) {
    for (const Attack& attack : attacks) {
      testing::SpeechSource source = voice;
      source.rate = voice.rate * attack.numerator / attack.denominator;
      for (const testing::Coding coding : {testing::Coding::adpcm, testing::Coding::mulaw}) {
        const auto samples = testing::through_coding(
            testing::record_through(source, attack.rate, attack.lowHz, attack.highHz, 0.5), coding);
        const RateGuess guess = hear_rate(samples);
        EXPECT_TRUE(!is_firm(guess) || guess.rate == attack.rate)
            << source.name << " " << attack.name << ", at " << attack.rate << " through "
            << attack.lowHz << "-" << attack.highHz << " Hz: " << heard(guess) << "; "
            << testing::describe(measure_rate_cues(samples));
      }
    }
  }
}

// On a quiet line the coding's noise fills the top of the band that a
// channel left empty at 8000 Hz: that is no sign of 6000 Hz. The German
// fixture at a peak 35 dB under full scale was heard firmly at 6000.
TEST(RateHearing, AQuietLinesCodingNoiseIsNotTakenForSound) {
  const auto cases = testing::speech_cases(
      four_second_speech(), {testing::Coding::adpcm, testing::Coding::adpcmMultiplied}, 0,
      {0.0178});
  for (const RateCase& recording : cases) {
    const RateGuess guess = hear_rate(recording.samples);
    EXPECT_TRUE(!is_firm(guess) || guess.rate == recording.trueRate)
        << recording.name << ": " << heard(guess) << "; "
        << testing::describe(measure_rate_cues(recording.samples));
  }
}

// Without a channel's band edges only the pitch can tell, and only at its
// extremes: unsure is right there, a firm wrong rate never.
TEST(RateHearing, SpeechWithoutATelephoneChannelIsRightOrUnsure) {
  const auto cases = testing::speech_cases(
      four_second_speech(), {testing::Coding::adpcmMultiplied, testing::Coding::mulaw});
  std::size_t named = 0;
  for (const RateCase& recording : cases) {
    if (recording.name.find("wideband") == std::string::npos) continue;
    const RateGuess guess = hear_rate(recording.samples);
    // Only the pitch can tell here, which alone is never firm.
    EXPECT_FALSE(is_firm(guess)) << recording.name << ": " << heard(guess);
    if (guess.rate == recording.trueRate) ++named;
  }
  // The male voices at 8000 Hz, at least, have a pitch no voice at 6000 Hz has.
  EXPECT_GE(named, 4u);
}

TEST(RateHearing, MusicNoiseSilenceOddTonesAndShortSpeechAreNeverNamedWrongly) {
  for (const RateCase& recording : testing::adversarial_cases(testing::fixture_speech())) {
    const RateGuess guess = hear_rate(recording.samples);
    if (recording.kind == RateClass::other) {
      EXPECT_FALSE(is_firm(guess)) << recording.name << ": " << heard(guess);
    } else {
      EXPECT_TRUE(!is_firm(guess) || guess.rate == recording.trueRate)
          << recording.name << ": " << heard(guess);
    }
  }
}

// -r auto and the warning hear only what can be firm, leaving the voice
// unmeasured unless the tones name a rate: the same firm rates as the whole
// hearing, and unsure where it is not firm. Digits over speech are the case
// where the voice decides, by contradicting the tones.
TEST(RateHearing, HearingOnlyFirmRatesGivesTheWholeHearingsFirmRates) {
  std::vector<RateCase> cases =
      testing::tone_cases({testing::Coding::adpcm, testing::Coding::mulaw});
  const auto speech = testing::speech_cases(four_second_speech(), {testing::Coding::adpcm});
  cases.insert(cases.end(), speech.begin(), speech.end());
  const auto others = testing::adversarial_cases(testing::fixture_speech());
  cases.insert(cases.end(), others.begin(), others.end());
  for (const RateCase& recording : speech) {
    RateCase mixed = recording;
    mixed.name += ", with digits at 6000";
    const auto digits = testing::dtmf_sequence(6000, 4);
    for (std::size_t i = 0; i < std::min(digits.size(), mixed.samples.size()); ++i) {
      mixed.samples[i] = static_cast<std::int16_t>((mixed.samples[i] + digits[i]) / 2);
    }
    cases.push_back(std::move(mixed));
  }
  std::size_t firm = 0;
  for (const RateCase& recording : cases) {
    const RateGuess whole = hear_rate(recording.samples);
    const RateGuess firmOnly = hear_firm_rate(recording.samples);
    if (is_firm(whole)) {
      ++firm;
      EXPECT_EQ(firmOnly.rate, whole.rate) << recording.name;
      EXPECT_EQ(firmOnly.confidence, whole.confidence) << recording.name;
    } else {
      EXPECT_FALSE(firmOnly.rate.has_value()) << recording.name << ": " << heard(firmOnly);
    }
  }
  EXPECT_GT(firm, 0u);
}

TEST(RateHearing, TooLittleSoundIsUnsure) {
  const std::vector<std::vector<std::int16_t>> inputs = {
      {}, std::vector<std::int16_t>(1023, 1000), testing::dtmf_sequence(8000, 0.1)};
  for (const auto& samples : inputs) {
    EXPECT_FALSE(hear_rate(samples).rate.has_value()) << samples.size() << " samples";
  }
}

// The cost stays flat however long the file: what follows the first
// kRateHearingSamples changes nothing (but a lone call-progress pair's
// cadence, timed up to kCadenceSamples).
TEST(RateHearing, OnlyTheStartIsHeard) {
  std::vector<std::int16_t> samples = testing::dtmf_sequence(6000, 8);
  const RateGuess whole = hear_rate(samples);
  std::fill(samples.begin() + kRateHearingSamples, samples.end(), std::int16_t{12345});
  const RateGuess changedTail = hear_rate(samples);
  EXPECT_EQ(whole.rate, changedTail.rate);
  EXPECT_EQ(whole.confidence, changedTail.confidence);
  EXPECT_EQ(whole.rate, 6000);
}

// -r auto takes a file heard at 6000 Hz exactly as a 6000 given by hand does,
// under each of the 6000 Hz rules, with and without the high-pass, and a file
// it cannot hear at 8000. A file short enough to be heard whole is converted
// from the samples decoded to hear it (t6), a longer one decoded again (t6long).
// A ringback tone's cadence is timed past the first kRateHearingSamples,
// which hold less than two of its cycles (ring6).
TEST(RateFromContent, ConvertsAsTheHeardRateGivenByHand) {
  const testing::TemporaryDirectory directory;
  const std::string tones6000 = testing::adpcm_bytes(testing::dtmf_sequence(6000, 3));
  const std::string longTones6000 = testing::adpcm_bytes(testing::dtmf_sequence(6000, 10));
  ASSERT_GT(2 * longTones6000.size(), kRateHearingSamples);
  const std::string unclear = testing::random_vox(6000, 9);
  testing::write_file(directory / "t6.vox", tones6000);
  testing::write_file(directory / "t6long.vox", longTones6000);
  testing::write_file(directory / "x.vox", unclear);
  testing::write_file(directory / "ring6.vox",
                      testing::adpcm_bytes(testing::pulsed(6000, {{{440, 480}}, {2, 4}, 20})));
  struct Rule {
    const char* name;
    RateFitting fitting;
  };
  const Rule rules[] = {{"repeat", RateFitting::repeat},
                        {"--resample", RateFitting::resample},
                        {"--keep-rate", RateFitting::keep}};
  ConversionBuffers buffers;
  for (const Rule& rule : rules) {
    for (const bool removeDc : {true, false}) {
      for (const auto& [input, heardAt] : {std::pair{"t6", 6000}, std::pair{"t6long", 6000},
                                           std::pair{"x", 8000}, std::pair{"ring6", 6000}}) {
        ConversionSettings byHand{.recordingRate = heardAt, .fitting = rule.fitting};
        byHand.removeDc = removeDc;
        ConversionSettings automatic{.fitting = rule.fitting, .rateFromContent = true};
        automatic.removeDc = removeDc;
        const auto vox = directory / (std::string(input) + ".vox");
        const auto expected = directory / "by_hand.wav";
        const auto actual = directory / "automatic.wav";
        ASSERT_EQ(convert_file(vox, expected, byHand, buffers).status, ConversionStatus::converted);
        const ConversionResult result = convert_file(vox, actual, automatic, buffers);
        ASSERT_EQ(result.status, ConversionStatus::converted);
        EXPECT_EQ(result.recordingRate, heardAt) << rule.name << ", " << input;
        EXPECT_EQ(testing::read_file(actual), testing::read_file(expected))
            << rule.name << ", " << input << (removeDc ? "" : ", --exact");
      }
    }
  }
}

}  // namespace
}  // namespace sondrel
