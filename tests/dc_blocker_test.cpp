// The DC-blocking high-pass: its response, chunking, silence, saturation and the absence of drift.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "test_support.h"

namespace sondrel {
namespace {

// The high-pass as a pass of its own, as a large file runs it.
std::vector<std::int16_t> filtered(const std::vector<std::int16_t>& samples, int rate = 8000) {
  DcBlocker filter = make_dc_blocker(rate);
  std::vector<std::int16_t> output(samples.size());
  output.resize(remove_dc_and_repeat(samples, output, filter, nullptr));
  return output;
}

// The feedback coefficient a of the difference equation: 1 - 2^-8, and at
// 6000 Hz another 2^-10 less, for about the same corner.
double coefficient(int rate) { return 1.0 - 1.0 / 256 - (rate == 6000 ? 1.0 / 1024 : 0.0); }

std::vector<std::int16_t> noisy_signal(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> noise(0, 4000);
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double drift = 3000 * std::sin(static_cast<double>(i) / 3000.0);  // well below 5 Hz
    samples[i] = static_cast<std::int16_t>(std::clamp(noise(generator) + drift, -30000.0, 30000.0));
  }
  return samples;
}

TEST(RemoveDc, CornerSitsNear5HzAtEitherRate) {
  for (const int rate : {8000, 6000}) {
    const double cornerHz = (1.0 - coefficient(rate)) * rate / (2 * M_PI);
    EXPECT_NEAR(cornerHz, 5.0, 0.4) << rate;
  }
}

TEST(RemoveDc, FollowsTheDifferenceEquationWithinOneLsb) {
  for (const int rate : {8000, 6000}) {
    const auto input = noisy_signal(50000, 1);
    const auto output = filtered(input, rate);
    const double a = coefficient(rate);
    double previousInput = 0;
    double previousOutput = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
      const double exact = input[i] - previousInput + a * previousOutput;
      previousInput = input[i];
      previousOutput = exact;
      ASSERT_LE(std::abs(output[i] - std::clamp(exact, -32768.0, 32767.0)), 1.0)
          << "sample " << i << " at " << rate;
    }
  }
}

TEST(RemoveDc, ChunkedFilteringEqualsOneCall) {
  const auto input = noisy_signal(20000, 2);
  const auto whole = filtered(input);
  std::mt19937 generator(3);
  std::vector<std::int16_t> chunked(input.size());
  DcBlocker filter = make_dc_blocker(8000);
  for (std::size_t offset = 0; offset < chunked.size();) {
    const std::size_t length = std::min<std::size_t>(generator() % 900, chunked.size() - offset);
    offset += remove_dc_and_repeat(std::span(input).subspan(offset, length),
                                   std::span(chunked).subspan(offset), filter, nullptr);
  }
  EXPECT_EQ(chunked, whole);
}

TEST(RemoveDc, AConstantOffsetDecaysToExactZero) {
  for (const int rate : {8000, 6000})
    for (const std::int16_t offset : {std::int16_t{1}, std::int16_t{-1}, std::int16_t{16},
                                      std::int16_t{-2000}, std::int16_t{32767}}) {
      const auto output = filtered(std::vector<std::int16_t>(3 * 8000, offset), rate);
      EXPECT_EQ(output.front(), offset);
      // After two seconds (about 60 time constants) nothing may be left: no DC error, no limit
      // cycle.
      for (std::size_t i = 2 * 8000; i < output.size(); ++i) ASSERT_EQ(output[i], 0) << offset;
    }
}

TEST(RemoveDc, DigitalSilenceStaysSilent) {
  const std::vector<std::uint8_t> silence(8000, 0x08);
  std::vector<std::int16_t> decoded(2 * silence.size());
  AdpcmState state;
  decode_vox_codes(silence, decoded, state);
  for (const std::int16_t sample : filtered(decoded)) ASSERT_LE(std::abs(sample), 32);
}

TEST(RemoveDc, SaturatesInsteadOfWrapping) {
  std::vector<std::int16_t> step(100, -32768);
  step.insert(step.end(), 100, 32767);
  const auto output = filtered(step);
  EXPECT_EQ(output[100], 32767);  // the jump of 65535 is clamped, not wrapped
  EXPECT_EQ(output[0], -32768);
}

}  // namespace
}  // namespace sondrel
