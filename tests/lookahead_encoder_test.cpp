// The lookahead encoder: sound under both decoding rules, its own view of what each
// decoder plays, and bytes that do not depend on how the input is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/encoder.h"
#include "codecs/lookahead_encoder.h"
#include "reference_decoder.h"
#include "test_support.h"

namespace sondrel {
namespace {

using testing::reference_difference;
using testing::reference_multiplied_difference;
using testing::reference_twelve_bit;

std::vector<std::uint8_t> search(std::span<const std::int16_t> samples, SearchSettings settings,
                                 std::vector<std::int16_t>* standard = nullptr,
                                 std::vector<std::int16_t>* multiplied = nullptr) {
  LookaheadEncoder encoder(settings);
  encoder.keep_reconstruction(standard, multiplied);
  std::vector<std::uint8_t> bytes;
  encoder.encode(samples, bytes);
  encoder.finish(bytes);
  return bytes;
}

// SNR of a decoder's 12-bit signal against the 16-bit input it was made from.
double snr_db(const std::vector<std::int16_t>& input, const std::vector<std::int16_t>& twelveBit) {
  std::vector<std::int16_t> played(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    played[i] = static_cast<std::int16_t>(twelveBit[i] * 16);
  }
  return testing::snr_db(input, played);
}

struct Figures {
  double standard;
  double multiplied;
};

Figures figures_of(const std::vector<std::int16_t>& input, const std::vector<std::uint8_t>& vox) {
  return {snr_db(input, reference_twelve_bit(vox, reference_difference)),
          snr_db(input, reference_twelve_bit(vox, reference_multiplied_difference))};
}

// On the speech fixtures, the default search, decoded by plain decoders of each
// rule, beats the nearest-code encoder under the standard rule by a decibel in
// the median and in the worst file, and plays cleanly under the multiplication
// rule, where the nearest-code encoder's prompts fall apart.
TEST(LookaheadEncoder, ServesBothDecodersBetterThanTheNearestCode) {
  const SearchSettings settings{beam_width_for_effort(kDefaultEffort), DecoderTarget::both};
  std::vector<double> greedyStandard;
  std::vector<double> searchStandard;
  std::vector<double> searchMultiplied;
  for (const std::string& voice : testing::speech_fixture_names()) {
    SCOPED_TRACE(voice);
    const std::vector<std::int16_t> speech = testing::load_speech_fixture(voice);
    const Figures greedy = figures_of(speech, testing::nearest_code_vox(speech));
    const Figures searched = figures_of(speech, search(speech, settings));
    EXPECT_GT(searched.standard, greedy.standard);
    EXPECT_GT(searched.multiplied, greedy.multiplied);
    greedyStandard.push_back(greedy.standard);
    searchStandard.push_back(searched.standard);
    searchMultiplied.push_back(searched.multiplied);
  }
  EXPECT_GE(testing::median_of(searchStandard), testing::median_of(greedyStandard) + 1.0);
  EXPECT_GE(testing::worst_of(searchStandard), testing::worst_of(greedyStandard) + 1.0);
  EXPECT_GE(testing::median_of(searchMultiplied), 18.0);
  EXPECT_GE(testing::worst_of(searchMultiplied), 10.0);
}

// Asked for one decoder, the search gives it at least what serving both does,
// and more effort never gives the decoders served less.
TEST(LookaheadEncoder, EachChoiceOfDecoderAndEffortDoesWhatItSays) {
  for (const std::string& voice : testing::speech_fixture_names()) {
    SCOPED_TRACE(voice);
    const std::vector<std::int16_t> speech = testing::load_speech_fixture(voice);
    const std::size_t width = beam_width_for_effort(kDefaultEffort);
    const Figures both = figures_of(speech, search(speech, {width, DecoderTarget::both}));
    const Figures standard = figures_of(speech, search(speech, {width, DecoderTarget::standard}));
    const Figures multiplied =
        figures_of(speech, search(speech, {width, DecoderTarget::multiplication}));
    EXPECT_GE(standard.standard, both.standard);
    EXPECT_GE(multiplied.multiplied, both.multiplied);
    double previous = -100;
    for (int effort = 1; effort <= kMaxEffort; ++effort) {
      const Figures at =
          figures_of(speech, search(speech, {beam_width_for_effort(effort), DecoderTarget::both}));
      EXPECT_GE(std::min(at.standard, at.multiplied), previous - 0.05) << "effort " << effort;
      previous = std::min(at.standard, at.multiplied);
    }
  }
}

std::vector<std::int16_t> white_noise(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::vector<std::int16_t> samples(count);
  for (std::int16_t& value : samples) value = static_cast<std::int16_t>(sample(random));
  return samples;
}

std::vector<std::int16_t> square_wave(std::size_t count, std::size_t period) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = (i / (period / 2)) % 2 == 0 ? std::int16_t{32767} : std::int16_t{-32768};
  }
  return samples;
}

// Inputs that reach the ends of the range, the step table and the settling of
// codes: silence, a full-scale square, noise, odd lengths, and speech long
// enough to settle many blocks.
std::vector<std::pair<std::string, std::vector<std::int16_t>>> hard_inputs() {
  std::vector<std::int16_t> longSpeech;
  for (const std::string& voice : testing::speech_fixture_names()) {
    const std::vector<std::int16_t> speech = testing::load_speech_fixture(voice);
    longSpeech.insert(longSpeech.end(), speech.begin(), speech.end());
  }
  return {{"nothing", {}},
          {"one sample", {12345}},
          {"three samples", {-32768, 32767, 0}},
          {"silence", std::vector<std::int16_t>(5001, 0)},
          {"full-scale square", square_wave(9001, 40)},
          {"white noise", white_noise(7777, 7)},
          {"all the speech", longSpeech}};
}

// Whatever the input, the rule and the width, each decoder plays exactly what
// the search believed it would (the search's sums, clamps and table lookups
// agree with plain decoders), and cutting the input anywhere changes no byte.
TEST(LookaheadEncoder, ItsReconstructionIsWhatEachDecoderPlays) {
  std::mt19937 random(21);
  for (const auto& [name, input] : hard_inputs()) {
    for (const DecoderTarget decoder :
         {DecoderTarget::standard, DecoderTarget::multiplication, DecoderTarget::both}) {
      for (const std::size_t width : {std::size_t{1}, std::size_t{5}, std::size_t{24}}) {
        SCOPED_TRACE(name + ", width " + std::to_string(width) + ", decoder " +
                     std::to_string(static_cast<int>(decoder)));
        std::vector<std::int16_t> standard;
        std::vector<std::int16_t> multiplied;
        const std::vector<std::uint8_t> whole =
            search(input, {width, decoder}, &standard, &multiplied);
        ASSERT_EQ(whole.size(), (input.size() + 1) / 2);
        EXPECT_EQ(standard, reference_twelve_bit(whole, reference_difference));
        EXPECT_EQ(multiplied, reference_twelve_bit(whole, reference_multiplied_difference));

        LookaheadEncoder pieces({width, decoder});
        std::vector<std::uint8_t> cut;
        for (std::size_t at = 0; at < input.size();) {
          const std::size_t length = std::min(
              input.size() - at, std::uniform_int_distribution<std::size_t>(0, 3000)(random));
          pieces.encode(std::span(input).subspan(at, length), cut);
          at += length;
        }
        pieces.finish(cut);
        EXPECT_EQ(cut, whole);
      }
    }
  }
}

// The multiplication rule as decoders of that kind compute it, checked against
// the plain decoder's for every code at every step size.
TEST(LookaheadEncoder, TheMultiplicationRuleIsTheSoftwareDecodersOwn) {
  for (std::int32_t index = 0; index <= kMaxStepIndex; ++index) {
    for (std::uint8_t code = 0; code < 16; ++code) {
      std::int32_t ours = index;
      std::int32_t theirs = index;
      EXPECT_EQ(decode_nibble_multiplied(code, ours), reference_multiplied_difference(code, theirs))
          << "code " << int{code} << " at index " << index;
      EXPECT_EQ(ours, theirs);
    }
  }
}

}  // namespace
}  // namespace sondrel
