// Format detection over a generated corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

#include "codecs/container_signatures.h"
#include "codecs/encoder.h"
#include "codecs/format_detection.h"
#include "codecs/g711.h"
#include "codecs/linear_pcm.h"
#include "codecs/lookahead_encoder.h"
#include "detection_corpus.h"
#include "test_support.h"

namespace sondrel {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(FormatDetection, NoConfidentWrongNameAndAdpcmStaysAdpcmByDefault) {
#ifdef SONDREL_SANITIZED_BUILD
  const testing::DetectionSurvey survey = testing::survey_detection(testing::CorpusSize::sanitized);
#else
  const testing::DetectionSurvey survey =
      testing::survey_detection(testing::CorpusSize::representative);
#endif
  std::printf("%s", testing::verdict_table(survey).c_str());
  EXPECT_EQ(survey.adpcmConvertedAsOther, std::vector<std::string>{});
  EXPECT_EQ(survey.wrongAtNinety, std::vector<std::string>{});
  EXPECT_EQ(survey.misnamedLong, std::vector<std::string>{});
  for (const char* g711 : {"mulaw speech", "alaw speech", "mulaw speech with an idle start",
                           "alaw speech with an idle start"}) {
    SCOPED_TRACE(g711);
    const testing::ClassVerdicts& verdicts = survey.classes.at(g711);
    ASSERT_GT(verdicts.long_, 0u);
    EXPECT_GE(verdicts.convertedRight * 100, verdicts.files * 99)
        << verdicts.convertedRight << " of " << verdicts.files;
    EXPECT_EQ(verdicts.silentlyAdpcm, 0u);
  }
  EXPECT_EQ(survey.classes.at("g711 very short").silentlyAdpcm, 0u);
}

TEST(FormatDetection, TextAndRandomDataAreNoneOfTheFormats) {
  std::string text;
  while (text.size() < 20000) text += "Call 0042 from +1 555 0100, 3:04 pm, voicemail left.\n";
  EXPECT_EQ(detect_format(bytes_of(text)).format, std::nullopt);
  std::size_t taken = 0;
  for (std::uint32_t seed = 0; seed < 50; ++seed) {
    taken += detect_format(testing::random_bytes(16000, seed)).format.has_value() ? 1 : 0;
  }
  EXPECT_EQ(taken, 0u) << "random data taken for a format";
  EXPECT_TRUE(detect_format(testing::random_bytes(100, 1)).tooShort);
}

// Samples of 8 bits kept in 16 have low bytes of 0: an idle start of zeros
// runs on into the first sample's, and is looked past only up to a whole sample.
TEST(FormatDetection, IdleStartLeavesSixteenBitSamplesWhole) {
  std::vector<std::int16_t> samples =
      testing::signal_generator_wave({.hertz = 440, .amplitude = 0.5, .seconds = 1.5});
  for (std::int16_t& sample : samples) sample = static_cast<std::int16_t>(sample & ~0xFF);
  std::vector<std::uint8_t> bytes(1000, 0);
  const std::vector<std::uint8_t> pcm = testing::encode_as(VoxFormat::pcm16, samples);
  bytes.insert(bytes.end(), pcm.begin(), pcm.end());
  const FormatGuess guess = detect_format(bytes);
  EXPECT_EQ(guess.idleBytes, 1002u);
  EXPECT_EQ(guess.format, VoxFormat::pcm16);
}

// A beep encoded by this project's encoder repeats its codes, and so every
// other reading of its bytes repeats too; but only the ADPCM reading is the
// tone. It converts with no warning, and is named firmly except where the
// other order of the nibbles plays as clean a tone (at a quarter of the rate,
// and a loud 3000 Hz at 8000 Hz). The
// same beeps stored as G.711 or linear PCM are never named ADPCM firmly, nor
// converted as ADPCM without a word.
TEST(FormatDetection, BeepsOfThisEncoderWinWithoutATie) {
  struct Beep {
    double hertz;
    double amplitude;
    int rate;
    bool firmOrder;
  };
  const Beep beeps[] = {{350, 0.3, 8000, true},  {440, 0.3, 8000, true},  {440, 0.9, 8000, true},
                        {697, 0.9, 8000, true},  {1000, 0.3, 8000, true}, {1000, 0.9, 8000, true},
                        {1209, 0.3, 8000, true}, {1400, 0.9, 8000, true}, {2000, 0.3, 8000, false},
                        {2600, 0.9, 8000, true}, {3000, 0.3, 8000, true}, {3000, 0.9, 8000, false},
                        {440, 0.3, 6000, true},  {1000, 0.3, 6000, true}, {697, 0.05, 8000, true}};
  for (const Beep& beep : beeps) {
    const std::vector<std::int16_t> samples = testing::signal_generator_wave(
        {.hertz = beep.hertz, .amplitude = beep.amplitude, .rate = beep.rate, .seconds = 1.5});
    const std::string row = std::to_string(beep.hertz) + " Hz at " +
                            std::to_string(beep.amplitude) + ", " + std::to_string(beep.rate);
    {
      SCOPED_TRACE(row + " as ADPCM");
      // As `sondrel -e` encodes it.
      const std::unique_ptr<AdpcmEncoder> encoder =
          make_adpcm_encoder(kDefaultEffort, DecoderTarget::both);
      std::vector<std::uint8_t> bytes;
      encoder->encode(samples, bytes);
      encoder->finish(bytes);
      const FormatGuess guess = detect_format(bytes);
      EXPECT_EQ(guess.format, VoxFormat::adpcm);
      EXPECT_EQ(guess.rival, std::nullopt);
      EXPECT_FALSE(may_hold_other_than_adpcm(guess));
      if (beep.firmOrder) {
        EXPECT_GE(guess.confidence, 0.9);
      }
    }
    for (const VoxFormat other :
         {VoxFormat::mulaw, VoxFormat::alaw, VoxFormat::pcm8, VoxFormat::pcm16}) {
      SCOPED_TRACE(row + " as format " + std::to_string(static_cast<int>(other)));
      const FormatGuess guess = detect_format(testing::encode_as(other, samples));
      EXPECT_FALSE(guess.format == VoxFormat::adpcm && guess.confidence >= 0.9);
      EXPECT_TRUE(converts_as_other_by_default(guess) || may_hold_other_than_adpcm(guess));
    }
  }
}

}  // namespace
}  // namespace sondrel
