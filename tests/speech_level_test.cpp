// The active speech level and the speech's ends, on signals whose answers are known.
#include "codecs/speech_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "sound_files.h"
#include "test_support.h"

namespace sondrel {
namespace {

std::vector<float> sine(double amplitude, double hertz, double rate, double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(
        amplitude * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / rate));
  }
  return samples;
}

// Uniform noise of the given RMS in dBov, the same for the same seed.
std::vector<float> noise(double rmsDb, std::size_t count, std::uint32_t seed) {
  const double amplitude = std::sqrt(3.0) * std::pow(10.0, rmsDb / 20);
  std::vector<float> samples(count);
  for (float& sample : samples) {
    seed = seed * 1664525u + 1013904223u;
    sample = static_cast<float>(amplitude * (2.0 * (seed >> 8) / double(1u << 24) - 1));
  }
  return samples;
}

double rms_db(const std::vector<float>& samples) {
  double sum = 0;
  for (const float sample : samples) sum += static_cast<double>(sample) * sample;
  return 10 * std::log10(sum / static_cast<double>(samples.size()));
}

std::optional<ActiveLevel> level_of(const std::vector<float>& samples, double rate) {
  ActiveLevelMeter meter(rate);
  meter.add(samples);
  return meter.level();
}

// A tone that never stops is active throughout, at its RMS: 3.01 dB under its
// amplitude.
TEST(ActiveLevel, AContinuousSineIsActiveAtItsRms) {
  struct Case {
    double amplitude;
    double hertz;
    double rate;
  };
  for (const Case& c : {Case{0.5, 1000, 8000}, Case{0.05, 440, 8000}, Case{0.001, 300, 8000},
                        Case{0.9, 1000, 44100}, Case{0.05, 250, 6000}}) {
    SCOPED_TRACE(std::to_string(c.amplitude) + " at " + std::to_string(c.rate));
    const std::vector<float> tone = sine(c.amplitude, c.hertz, c.rate, 4);
    const auto level = level_of(tone, c.rate);
    ASSERT_TRUE(level.has_value());
    EXPECT_NEAR(level->levelDb, 20 * std::log10(c.amplitude / std::sqrt(2.0)), 0.05);
    EXPECT_NEAR(level->levelDb, rms_db(tone), 0.05);
    EXPECT_GT(level->activity, 0.99);
  }
}

// On half the time, in bursts of 10 s: the active level stays the tone's,
// less only what the hangover and the envelope's fall add after each burst
// (about 0.3 s of 10), while the RMS over the whole falls by 3 dB.
TEST(ActiveLevel, ASineOnHalfTheTimeKeepsItsLevelAndHalvesItsActivity) {
  const double rate = 8000;
  const std::vector<float> burst = sine(0.25, 700, rate, 10);
  std::vector<float> signal;
  for (int i = 0; i < 4; ++i) {
    signal.insert(signal.end(), burst.begin(), burst.end());
    signal.insert(signal.end(), burst.size(), 0.0f);
  }
  const double toneDb = 20 * std::log10(0.25 / std::sqrt(2.0));
  EXPECT_NEAR(rms_db(signal), toneDb - 10 * std::log10(2.0), 0.01);
  const auto level = level_of(signal, rate);
  ASSERT_TRUE(level.has_value());
  EXPECT_LE(level->levelDb, toneDb);
  EXPECT_GE(level->levelDb, toneDb - 10 * std::log10(10.35 / 10));
  EXPECT_GE(level->activity, 0.5);
  EXPECT_LE(level->activity, 0.5 * 10.35 / 10);
}

// The thresholds lie a factor of 2 apart: scaling by powers of 2 makes the
// same samples active, so the level moves by exactly as many decibels.
TEST(ActiveLevel, ScalingTheSpeechMovesItsLevelAsMuch) {
  for (const std::string& voice : testing::speech_fixture_names()) {
    SCOPED_TRACE(voice);
    const std::vector<float> speech = testing::to_float(testing::load_speech_fixture(voice));
    const auto level = level_of(speech, 8000);
    ASSERT_TRUE(level.has_value());
    // The fixtures are speech with short pauses, levelled by their peak.
    EXPECT_GT(level->levelDb, rms_db(speech));
    EXPECT_LT(level->levelDb, rms_db(speech) + 3);
    for (const double factor : {2.0, 0.125}) {
      std::vector<float> scaled = speech;
      for (float& sample : scaled) sample = static_cast<float>(sample * factor);
      const auto moved = level_of(scaled, 8000);
      ASSERT_TRUE(moved.has_value());
      EXPECT_NEAR(moved->levelDb - level->levelDb, 20 * std::log10(factor), 1e-6);
      EXPECT_DOUBLE_EQ(moved->activity, level->activity);
    }
  }
}

TEST(ActiveLevel, PiecesOfAnySizeGiveWhatOneSpanGives) {
  const std::vector<float> speech = testing::to_float(testing::load_speech_fixture("english"));
  const auto whole = level_of(speech, 8000);
  ASSERT_TRUE(whole.has_value());
  ActiveLevelMeter meter(8000);
  std::size_t at = 0;
  for (std::size_t piece = 1; at < speech.size(); piece = piece * 3 + 1) {
    const std::size_t size = std::min(piece, speech.size() - at);
    meter.add(std::span(speech).subspan(at, size));
    at += size;
  }
  ASSERT_TRUE(meter.level().has_value());
  EXPECT_EQ(meter.level()->levelDb, whole->levelDb);
  EXPECT_EQ(meter.level()->activity, whole->activity);
}

// Nothing in digital silence reaches a threshold; a lone click lifts the
// envelope a little for a moment, never as speech would.
TEST(ActiveLevel, SilenceAndALoneClickHaveNoLevel) {
  EXPECT_FALSE(level_of(std::vector<float>(8000, 0.0f), 8000).has_value());
  EXPECT_FALSE(level_of({}, 8000).has_value());
  std::vector<float> click(8000, 0.0f);
  click[4000] = 1.0f;
  EXPECT_FALSE(level_of(click, 8000).has_value());
}

std::optional<SampleSpan> speech_in(const std::vector<float>& samples, double rate) {
  SpeechFinder finder(rate);
  finder.add(samples);
  return finder.speech();
}

std::vector<float> offset_by(std::vector<float> samples, double offset) {
  for (float& sample : samples) sample = static_cast<float>(sample + offset);
  return samples;
}

// An offset is no speech: a signal has the level it has without one, and an
// offset alone has no level and holds no speech, whatever its size.
TEST(ActiveLevel, AnOffsetCountsForNothing) {
  struct Case {
    double amplitude;
    double hertz;
    double rate;
    double offset;
  };
  for (const Case& c : {Case{0.03, 300, 8000, 0.02}, Case{0.05, 250, 6000, -0.3},
                        Case{0.1, 1000, 44100, 0.5}, Case{0.001, 300, 8000, 0.01}}) {
    SCOPED_TRACE(std::to_string(c.amplitude) + " with " + std::to_string(c.offset));
    const std::vector<float> tone = sine(c.amplitude, c.hertz, c.rate, 4);
    const auto plain = level_of(tone, c.rate);
    const auto offset = level_of(offset_by(tone, c.offset), c.rate);
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(offset.has_value());
    EXPECT_NEAR(offset->levelDb, plain->levelDb, 0.1);
    const std::vector<float> offsetAlone(tone.size(), static_cast<float>(c.offset));
    EXPECT_FALSE(level_of(offsetAlone, c.rate).has_value());
    EXPECT_FALSE(speech_in(offsetAlone, c.rate).has_value());
  }
  const std::vector<float> speech = testing::to_float(testing::load_speech_fixture("english"));
  const auto plain = level_of(speech, 8000);
  const auto offset = level_of(offset_by(speech, 0.05), 8000);
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(offset.has_value());
  EXPECT_NEAR(offset->levelDb, plain->levelDb, 0.1);
}

// A burst of tone between stretches of silence: kept from 50 ms before it to
// 50 ms after, to within one 10 ms stretch, whatever the floor under it as long
// as it lies 30 dB or more below.
TEST(SpeechFinder, KeepsABurstWithItsMarginWhateverTheFloor) {
  for (const double rate : {8000.0, 44100.0}) {
    for (const double floorDb : {-200.0, -90.0, -70.0, -60.0}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, floor " + std::to_string(floorDb));
      const auto second = static_cast<std::size_t>(rate);
      std::vector<float> signal = noise(floorDb, 7 * second / 2, 7);
      if (floorDb < -100) std::fill(signal.begin(), signal.end(), 0.0f);
      const std::vector<float> burst = sine(0.1, 500, rate, 1);  // -23 dBov
      for (std::size_t i = 0; i < burst.size(); ++i) signal[second + i] += burst[i];
      const auto span = speech_in(signal, rate);
      ASSERT_TRUE(span.has_value());
      const auto margin = static_cast<std::uint64_t>(std::ceil(kTrimMarginSeconds * rate));
      const auto block = static_cast<std::uint64_t>(std::ceil(kTrimBlockSeconds * rate));
      EXPECT_LE(span->first, second - margin);
      EXPECT_GE(span->first + block, second - margin);
      EXPECT_GE(span->end, 2 * second + margin);
      EXPECT_LE(span->end, 2 * second + margin + block);
    }
  }
}

// The fixtures padded with known silence, digital or a quiet floor: every
// sample of their words is kept (from the first to the last of 1/1000 of full
// scale or more; around them espeak leaves a few steps of dither), and less
// than 100 ms of silence on either side.
TEST(SpeechFinder, KeepsEveryWordOfTheSpeechFixtures) {
  const std::size_t padding = 6000;  // 0.75 s
  for (const std::string& voice : testing::speech_fixture_names()) {
    for (const double floorDb : {-200.0, -80.0}) {
      SCOPED_TRACE(voice + ", floor " + std::to_string(floorDb));
      const std::vector<float> speech = testing::to_float(testing::load_speech_fixture(voice));
      const auto loud = [](float sample) { return std::abs(sample) >= 0.001f; };
      const auto wordStart = static_cast<std::size_t>(
          std::find_if(speech.begin(), speech.end(), loud) - speech.begin());
      const auto wordEnd =
          speech.size() - static_cast<std::size_t>(
                              std::find_if(speech.rbegin(), speech.rend(), loud) - speech.rbegin());
      std::vector<float> signal = noise(floorDb, speech.size() + 2 * padding, 11);
      if (floorDb < -100) std::fill(signal.begin(), signal.end(), 0.0f);
      for (std::size_t i = 0; i < speech.size(); ++i) signal[padding + i] += speech[i];
      const auto span = speech_in(signal, 8000);
      ASSERT_TRUE(span.has_value());
      EXPECT_LE(span->first, padding + wordStart);
      EXPECT_LT(padding + wordStart - span->first, 800u);
      EXPECT_GE(span->end, padding + wordEnd);
      EXPECT_LT(span->end - (padding + wordEnd), 800u);
    }
  }
}

// A tone fading in over a second: where its start is heard depends on the
// speech level, which an offset under the whole signal must not raise.
TEST(SpeechFinder, AnOffsetMovesNoEnd) {
  std::vector<float> signal(4 * 8000, 0.0f);
  const std::vector<float> tone = sine(0.03, 300, 8000, 2);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const double fade = std::min(1.0, static_cast<double>(i) / 8000);
    signal[8000 + i] = static_cast<float>(fade * fade * fade * tone[i]);
  }
  const auto plain = speech_in(signal, 8000);
  ASSERT_TRUE(plain.has_value());
  for (const double offset : {0.02, -0.3}) {
    SCOPED_TRACE(offset);
    const auto offsetSpan = speech_in(offset_by(signal, offset), 8000);
    ASSERT_TRUE(offsetSpan.has_value());
    const auto block = static_cast<std::int64_t>(std::ceil(kTrimBlockSeconds * 8000));
    EXPECT_LE(std::abs(static_cast<std::int64_t>(offsetSpan->first - plain->first)), block);
    EXPECT_LE(std::abs(static_cast<std::int64_t>(offsetSpan->end - plain->end)), block);
  }
}

// Noise 20 dB under the speech could hide its soft sounds: nothing is cut.
TEST(SpeechFinder, AFloorNearTheSpeechIsKept) {
  std::vector<float> signal = noise(-43, 24000, 3);
  const std::vector<float> burst = sine(0.1, 500, 8000, 1);
  for (std::size_t i = 0; i < burst.size(); ++i) signal[8000 + i] += burst[i];
  const auto span = speech_in(signal, 8000);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(span->first, 0u);
  EXPECT_EQ(span->end, signal.size());
}

// Digital silence and 16-bit dither hold no speech.
TEST(SpeechFinder, SilenceAndDitherHoldNoSpeech) {
  EXPECT_FALSE(speech_in(std::vector<float>(8000, 0.0f), 8000).has_value());
  std::vector<float> dither = noise(-200, 8000, 5);
  for (std::size_t i = 0; i < dither.size(); ++i) {
    dither[i] = static_cast<float>(static_cast<int>(i * 7919 % 3) - 1) / 32768.0f;
  }
  EXPECT_FALSE(speech_in(dither, 8000).has_value());
}

}  // namespace
}  // namespace sondrel
