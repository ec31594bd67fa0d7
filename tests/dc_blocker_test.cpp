// The DC-blocking high-pass: its response, chunking, silence, saturation and the absence of drift.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "adpcm/dc_blocker.h"
#include "adpcm/decoder.h"
#include "test_support.h"

namespace sondrel {
namespace {

constexpr std::int64_t kCoefficient8000 = dc_blocker_coefficient(8000);

std::vector<std::int16_t> filtered(std::vector<std::int16_t> samples, int rate = 8000) {
  DcBlockerState state;
  remove_dc(samples, state, dc_blocker_coefficient(rate));
  return samples;
}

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
    const double a = static_cast<double>(dc_blocker_coefficient(rate)) / (1 << 28);
    const double cornerHz = (1.0 - a) * rate / (2 * M_PI);
    EXPECT_NEAR(cornerHz, 5.0, 0.01) << rate;
  }
}

TEST(RemoveDc, FollowsTheDifferenceEquationWithinOneLsb) {
  const auto input = noisy_signal(50000, 1);
  const auto output = filtered(input);
  const double a = static_cast<double>(kCoefficient8000) / (1 << 28);
  double previousInput = 0;
  double previousOutput = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const double exact = input[i] - previousInput + a * previousOutput;
    previousInput = input[i];
    previousOutput = exact;
    ASSERT_LE(std::abs(output[i] - std::clamp(exact, -32768.0, 32767.0)), 1.0) << "sample " << i;
  }
}

TEST(RemoveDc, ChunkedFilteringEqualsOneCall) {
  const auto input = noisy_signal(20000, 2);
  const auto whole = filtered(input);
  std::mt19937 generator(3);
  std::vector<std::int16_t> chunked = input;
  DcBlockerState state;
  for (std::size_t offset = 0; offset < chunked.size();) {
    const std::size_t length = std::min<std::size_t>(generator() % 900, chunked.size() - offset);
    remove_dc(std::span(chunked).subspan(offset, length), state, kCoefficient8000);
    offset += length;
  }
  EXPECT_EQ(chunked, whole);
}

TEST(RemoveDc, AConstantOffsetDecaysToExactZero) {
  for (const std::int16_t offset : {std::int16_t{1}, std::int16_t{-1}, std::int16_t{16},
                                    std::int16_t{-2000}, std::int16_t{32767}}) {
    const auto output = filtered(std::vector<std::int16_t>(3 * 8000, offset));
    EXPECT_EQ(output.front(), offset);
    // After two seconds (about 60 time constants) nothing may be left: no DC error, no limit cycle.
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
