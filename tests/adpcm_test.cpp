// Decoder vectors, chunking, stretching and encoder round trips.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/encoder.h"
#include "codecs/speculative_decoder.h"
#include "codecs/stretch.h"
#include "codecs/tables.h"
#include "reference_decoder.h"
#include "test_support.h"

namespace sondrel {
namespace {

using testing::StretchMode;

// The buffer starts at the largest size the input can need, since the decoder fills memory the
// caller provides and the count depends on the stretch mode; the returned count then trims it.
// `state` is changed in place, so passing the same one again continues the stream where the last
// chunk ended.
std::vector<std::int16_t> decode_all(const std::vector<std::uint8_t>& input, AdpcmState& state) {
  std::vector<std::int16_t> output(max_decoded_samples(input.size()));
  output.resize(decode_vox_buffer(input, output, state));
  return output;
}

// Begins from a reset state on every call, so it suits a whole stream only; pieces of one stream
// need the overload above with a shared state.
std::vector<std::int16_t> decode_all(const std::vector<std::uint8_t>& input) {
  AdpcmState state;
  return decode_all(input, state);
}

// `head` is taken by value, so the caller's list stays as it was. The positive saturation vector
// gives five samples and asks for 11 more: 16, two for each of its eight bytes.
std::vector<std::int16_t> repeated(std::vector<std::int16_t> head, std::int16_t value,
                                   std::size_t count) {
  head.insert(head.end(), count, value);
  return head;
}

// Samples as this project's encoder codes them, from the reset state.
std::vector<std::uint8_t> encoded(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> vox(encoded_byte_count(samples.size()));
  AdpcmState encoder;
  encode_vox_buffer(samples, vox, encoder);
  return vox;
}

// The product is an int, so it cannot wrap before the clamp: 10000 * 6 = 60000 becomes 32767. Cast
// straight to 16 bits, 60000 would turn into -5536.
std::vector<std::int16_t> six_times_louder(const std::vector<std::int16_t>& samples) {
  std::vector<std::int16_t> loud(samples.size());
  std::transform(samples.begin(), samples.end(), loud.begin(), [](std::int16_t sample) {
    return static_cast<std::int16_t>(std::clamp(sample * 6, -32768, 32767));
  });
  return loud;
}

// `stepIndex` and `last` are the state expected after the input. `last` counts in sixteenths of an
// output value: in the mixed codes 118 stands beside the final sample 1888.
struct DecodeVector {
  const char* name;
  std::vector<std::uint8_t> input;
  bool stretch;
  std::vector<std::int16_t> samples;
  std::int32_t stepIndex;
  std::int32_t last;
};

TEST(DecodeVoxBuffer, MatchesCheckedVectorsFromResetState) {
  // The high four bits of a byte come first. From the reset state code 0 adds 2 and code 8 takes 2
  // away, and outputs are 16 times that, so 0x00 gives 32, 64 and 0x08 gives 32, 0. Values stop at
  // 2047 * 16 = 32752 and -2048 * 16 = -32768. At 6000 Hz six codes give eight samples: the third
  // and the sixth, 480 and 1888, are written twice.
  const std::vector<DecodeVector> vectors = {
      {"zero byte", {0x00}, false, {32, 64}, 0, 4},
      {"alternating zeros are silence", {0x08, 0x08, 0x08}, false, {32, 0, 32, 0, 32, 0}, 0, 0},
      {"negative zeros", {0x88, 0x88}, false, {-32, -64, -96, -128}, 0, -8},
      {"largest swings",
       {0x7F, 0x7F, 0x7F},
       false,
       {480, -528, 1648, -3040, 7056, -14656},
       48,
       -916},
      {"positive saturation", std::vector<std::uint8_t>(8, 0x77), false,
       repeated({480, 1488, 3664, 8352, 18448}, 32752, 11), 48, 2047},
      {"negative saturation", std::vector<std::uint8_t>(8, 0xFF), false,
       repeated({-480, -1488, -3664, -8352, -18448}, -32768, 11), 48, -2048},
      {"mixed codes", {0x12, 0x34, 0x56}, false, {96, 256, 480, 768, 1168, 1888}, 12, 118},
      {"mixed codes at 6000 Hz",
       {0x12, 0x34, 0x56},
       true,
       {96, 256, 480, 480, 768, 1168, 1888, 1888},
       12,
       118},
      {"empty input", {}, false, {}, 0, 0},
  };
  for (const DecodeVector& vector : vectors) {
    SCOPED_TRACE(vector.name);
    // decode_vox_buffer has no stretch argument. The mode reaches it through this object, which
    // therefore has to be made before decoding.
    StretchMode mode(vector.stretch);
    AdpcmState state;
    EXPECT_EQ(decode_all(vector.input, state), vector.samples);
    // The samples alone would not show a decoder that stops in a wrong state; only the next chunk
    // would come out wrong.
    EXPECT_EQ(state.stepIndex, vector.stepIndex);
    EXPECT_EQ(state.last, vector.last);
  }
}

TEST(DecodeNibble, NegativeCodesMirrorPositiveOnesAtEveryIndex) {
  for (std::int32_t index = kMinStepIndex; index <= kMaxStepIndex; ++index) {
    for (std::uint8_t code = 0; code < 8; ++code) {
      // decode_nibble moves the index through its argument, so each call gets a copy of its own.
      // With a shared one the second call would start from the step the first had moved to.
      std::int32_t positiveIndex = index;
      std::int32_t negativeIndex = index;
      const std::int16_t positive = decode_nibble(code, positiveIndex);
      const std::int16_t negative =
          decode_nibble(static_cast<std::uint8_t>(code | 8), negativeIndex);
      EXPECT_GT(positive, 0);
      EXPECT_EQ(negative, -positive) << "index " << index << " code " << int{code};
      EXPECT_EQ(negativeIndex, positiveIndex);
      EXPECT_GE(positiveIndex, kMinStepIndex);
      EXPECT_LE(positiveIndex, kMaxStepIndex);
    }
  }
}

TEST(DecodeNibble, SumsShiftedStepsAtTheExtremes) {
  std::int32_t index = kMaxStepIndex;
  // Code 7 adds the full step, its half, its quarter and its eighth, 2910 in all. The index is at
  // its top already and must stay there.
  EXPECT_EQ(decode_nibble(7, index), 1552 + 776 + 388 + 194);
  EXPECT_EQ(index, kMaxStepIndex);
  index = kMaxStepIndex;
  EXPECT_EQ(decode_nibble(15, index), -(1552 + 776 + 388 + 194));
  index = kMinStepIndex;
  // Code 3 lacks the bit of the full step, so of a step of 16 only 8 + 4 + 2 = 14 is added. A
  // small code lowers the index, which is held at its minimum here.
  EXPECT_EQ(decode_nibble(3, index), 8 + 4 + 2);
  EXPECT_EQ(index, kMinStepIndex);
}

TEST(DecodeVoxBuffer, StoresTwoCodesPerByteAndOneRepeatPerThreeInStretchMode) {
  for (const bool stretch : {false, true}) {
    StretchMode mode(stretch);
    for (std::size_t bytes = 0; bytes <= 40; ++bytes) {
      const std::size_t codes = 2 * bytes;
      // The division drops an unfinished group of three: 2 bytes give 4 + 1 = 5 samples, 40 bytes
      // give 80 + 26 = 106.
      const std::size_t expected = stretch ? codes + codes / 3 : codes;
      EXPECT_EQ(decode_all(testing::random_bytes(bytes, 7)).size(), expected) << bytes << " bytes";
    }
  }
}

TEST(DecodeVoxBuffer, ChunkedDecodingEqualsOneCall) {
  std::mt19937 generator(1234);
  for (const bool stretch : {false, true}) {
    StretchMode mode(stretch);
    for (std::uint32_t trial = 0; trial < 50; ++trial) {
      const auto input = testing::random_bytes(1 + generator() % 3000, trial);
      const std::vector<std::int16_t> whole = decode_all(input);
      AdpcmState state;
      std::vector<std::int16_t> chunked;
      for (std::size_t offset = 0; offset < input.size();) {
        // The length may be 0: an empty chunk must add nothing and leave the state alone. Chunk
        // ends also cut groups of three codes apart, so the place of the next repeat has to travel
        // in `state`.
        const std::size_t length = std::min<std::size_t>(generator() % 700, input.size() - offset);
        std::vector<std::uint8_t> chunk(
            input.begin() + static_cast<std::ptrdiff_t>(offset),
            input.begin() + static_cast<std::ptrdiff_t>(offset + length));
        const auto part = decode_all(chunk, state);
        chunked.insert(chunked.end(), part.begin(), part.end());
        offset += length;
      }
      ASSERT_EQ(chunked, whole) << "trial " << trial << (stretch ? " at 6000 Hz" : "");
    }
  }
}

TEST(DecodeVoxBuffer, StretchModeRepeatsEveryThirdDecodedSample) {
  // 2501 bytes give 5002 codes, one more than 1667 groups of three, so the last code gets no
  // repeat and 6669 samples are expected.
  const auto input = testing::random_bytes(2501, 99);
  std::vector<std::int16_t> codes(2 * input.size());
  AdpcmState plain;
  decode_vox_codes(input, codes, plain);
  StretchMode mode(true);
  EXPECT_EQ(decode_all(input), testing::repeat_every_third(codes));
}

TEST(DecodeVoxCodes, EqualsTheOneCodeAtATimeDecoderFromAnyState) {
  // 0x77 drives the value up until it sticks at its limit, and 0xF7 swings it down and up by the
  // largest code each time.
  std::vector<std::vector<std::uint8_t>> inputs = {testing::random_bytes(100000, 11),
                                                   std::vector<std::uint8_t>(300, 0x77),
                                                   std::vector<std::uint8_t>(300, 0xF7)};
  for (const std::string& name : testing::speech_fixture_names()) {
    const auto speech = testing::load_speech_fixture(name);
    std::vector<std::uint8_t> vox(encoded_byte_count(speech.size()));
    AdpcmState encoder;
    encode_vox_buffer(speech, vox, encoder);
    inputs.push_back(vox);
  }
  for (const auto& input : inputs) {
    // Each start is {last, stepIndex}. Two of them lie on a limit of the value, so that clipping
    // can begin with the very first code.
    for (const AdpcmState start :
         {AdpcmState{}, AdpcmState{2047, 48}, AdpcmState{-2048, 30}, AdpcmState{-7, 5}}) {
      AdpcmState fastState = start;
      AdpcmState simpleState = start;
      std::vector<std::int16_t> fast(2 * input.size());
      std::vector<std::int16_t> simple(2 * input.size());
      decode_vox_codes(input, fast, fastState);
      testing::decode_one_code_at_a_time(input, simple, simpleState);
      ASSERT_EQ(fast, simple);
      EXPECT_EQ(fastState.last, simpleState.last);
      EXPECT_EQ(fastState.stepIndex, simpleState.stepIndex);
    }
  }
}

// Speech, then data that clips all the time, then speech again: the decoder
// changes how it clamps from block to block, and must not change a sample.
TEST(DecodeVoxChunk, EqualsThePlainDecoderInEveryModeWhereverTheSignalClips) {
  std::vector<std::uint8_t> input;
  const auto speech = testing::load_speech_fixture("english");
  std::vector<std::uint8_t> vox(encoded_byte_count(speech.size()));
  AdpcmState encoder;
  encode_vox_buffer(speech, vox, encoder);
  std::vector<std::uint8_t> noise = testing::random_bytes(50000, 3);
  for (const std::vector<std::uint8_t>* part : {&vox, &noise, &vox, &noise}) {
    input.insert(input.end(), part->begin(), part->end());
  }
  for (const bool stretch : {false, true}) {
    for (const bool highPass : {false, true}) {
      SCOPED_TRACE(std::string(stretch ? "6000 Hz" : "8000 Hz") + (highPass ? ", high-pass" : ""));
      // The plain way: one code, then the filter, then the repeat.
      std::vector<std::int16_t> codes(2 * input.size());
      AdpcmState plainState;
      testing::decode_one_code_at_a_time(input, codes, plainState);
      // The filter runs before the repeat, on samples still at the recorded rate, so in stretch
      // mode it is made for 6000 Hz although the output plays at 8000.
      DcBlocker plainFilter = make_dc_blocker(stretch ? 6000 : 8000);
      std::vector<std::int16_t> expected;
      for (std::size_t i = 0; i < codes.size(); ++i) {
        // The filter advances once per code, and a repeated sample is a copy of the filtered
        // value. Filtering after the repeat would give other samples.
        const std::int16_t sample = highPass ? dc_block(plainFilter, codes[i]) : codes[i];
        expected.push_back(sample);
        if (stretch && i % 3 == 2) expected.push_back(sample);
      }
      // The fast way, in chunks that do not line up with its blocks.
      AdpcmState state;
      DcBlocker filter = make_dc_blocker(stretch ? 6000 : 8000);
      std::vector<std::int16_t> decoded;
      // 7001 bytes hold 14002 codes, one more than a multiple of three, so the place of the repeat
      // shifts from chunk to chunk.
      for (std::size_t at = 0; at < input.size(); at += 7001) {
        const auto chunk =
            std::span(input).subspan(at, std::min<std::size_t>(7001, input.size() - at));
        std::vector<std::int16_t> out(max_decoded_samples(chunk.size()));
        out.resize(decode_vox_chunk(chunk, out, state, highPass ? &filter : nullptr, stretch));
        decoded.insert(decoded.end(), out.begin(), out.end());
      }
      ASSERT_EQ(decoded, expected);
      if (!highPass) continue;
      // Decoding, then filtering and repeating as a pass of its own, as a large
      // file does on two threads, in chunks of another length.
      AdpcmState asideState;
      DcBlocker asideFilter = make_dc_blocker(stretch ? 6000 : 8000);
      // This pass has no AdpcmState, so the place within the group of three is kept here between
      // chunks. A null pointer asks for no repeats.
      std::int32_t repeats = 0;
      std::vector<std::int16_t> aside;
      for (std::size_t at = 0; at < input.size(); at += 5003) {
        const auto chunk =
            std::span(input).subspan(at, std::min<std::size_t>(5003, input.size() - at));
        std::vector<std::int16_t> raw(2 * chunk.size());
        raw.resize(decode_vox_codes(chunk, raw, asideState));
        std::vector<std::int16_t> out(max_decoded_samples(chunk.size()));
        out.resize(remove_dc_and_repeat(raw, out, asideFilter, stretch ? &repeats : nullptr));
        aside.insert(aside.end(), out.begin(), out.end());
      }
      ASSERT_EQ(aside, expected) << "filtered on its own";
    }
  }
}

TEST(SpeculativeDecoding, SettlesToWhatDecodingFromTheTrueStateGives) {
  const auto speech = testing::load_speech_fixture("english");
  const std::vector<std::uint8_t> vox = encoded(speech);
  const std::vector<std::uint8_t> noise = testing::random_bytes(30000, 9);
  // Loud speech clips now and then, so that some blocks cannot simply be shifted.
  const std::vector<std::uint8_t> loudVox = encoded(six_times_louder(speech));
  std::vector<std::uint8_t> mixed = noise;
  mixed.insert(mixed.begin(), vox.begin(), vox.end());
  mixed.insert(mixed.end(), vox.begin(), vox.end());
  const std::vector<std::pair<const char*, const std::vector<std::uint8_t>*>> inputs = {
      {"speech", &vox}, {"noise", &noise}, {"loud speech", &loudVox}, {"mixed", &mixed}};
  for (const auto& [name, input] : inputs) {
    std::vector<std::int16_t> expected(2 * input->size());
    AdpcmState whole;
    decode_vox_codes(*input, expected, whole);
    // The last split needs an input of more than 5000 bytes, as the unsigned subtraction would
    // wrap below that.
    for (const std::size_t split : {std::size_t{1}, std::size_t{4095}, input->size() / 3,
                                    input->size() / 2, input->size() - 5000}) {
      SCOPED_TRACE(std::string(name) + " split at " + std::to_string(split));
      const auto first = std::span(*input).first(split);
      const auto second = std::span(*input).subspan(split);
      std::vector<std::int16_t> samples(2 * input->size());
      SpeculativeRun run;
      // The second part is decoded first, before the state at its start is known, and lands at 2 *
      // split because a byte gives two samples. `run` keeps what settle_speculation needs to
      // correct these samples in place once the first part has given the true state.
      decode_speculatively(second, std::span(samples).subspan(2 * split), run);
      AdpcmState state;
      decode_vox_codes(first, samples, state);
      state = settle_speculation(second, std::span(samples).subspan(2 * split), state, run);
      ASSERT_EQ(samples, expected);
      EXPECT_EQ(state.last, whole.last);
      EXPECT_EQ(state.stepIndex, whole.stepIndex);
    }
  }
}

TEST(LaneDecoding, GivesWhatOneChainGivesChunkByChunk) {
  const auto speech = testing::load_speech_fixture("english");
  const std::vector<std::uint8_t> vox = encoded(speech);
  // Loud speech clips now and then; random bytes clip all the time.
  const std::vector<std::uint8_t> loudVox = encoded(six_times_louder(speech));
  // Each input spans several groups of lanes.
  const std::size_t size = 3 * kDecoderLanes * kDecoderLaneBytes + 54321;
  // Hides the file's own repeated() inside this test. `bytes` must not be empty, or the loop would
  // never reach `size`.
  const auto repeated = [size](const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out;
    while (out.size() < size) out.insert(out.end(), bytes.begin(), bytes.end());
    out.resize(size);
    return out;
  };
  // Speech whose lanes start in noise and noise whose lanes start in speech.
  std::vector<std::uint8_t> mixed = repeated(vox);
  const std::vector<std::uint8_t> noise = testing::random_bytes(size, 11);
  // Noise covers the first half lane of every one and a half lanes. For a lane length L that is 0
  // to 0.5 L, 1.5 L to 2 L, 3 L to 3.5 L: lane 0 starts in noise, lane 1 in speech, lane 2 in
  // speech right after noise.
  for (std::size_t at = 0; at < size; at += 3 * kDecoderLaneBytes / 2) {
    std::copy_n(noise.begin() + static_cast<std::ptrdiff_t>(at),
                std::min(kDecoderLaneBytes / 2, size - at),
                mixed.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> inputs = {
      {"speech", repeated(vox)},
      {"random bytes", noise},
      {"loud speech", repeated(loudVox)},
      {"mixed", mixed}};
  const std::size_t group = kDecoderLanes * kDecoderLaneBytes;
  for (const auto& [name, input] : inputs) {
    std::vector<std::int16_t> expected(2 * input.size());
    AdpcmState whole;
    decode_vox_codes(input, expected, whole);
    // Chunks of whole groups, of odd sizes across group bounds, and shorter than a group.
    for (const std::size_t chunkBytes : {group, group + 4097, 2 * group + 1, group - 1}) {
      SCOPED_TRACE(std::string(name) + " in chunks of " + std::to_string(chunkBytes));
      std::vector<std::int16_t> samples(2 * input.size());
      AdpcmState state;
      state.repeatCounter = 2;  // carried through untouched
      LaneRuns runs;
      for (std::size_t at = 0; at < input.size(); at += chunkBytes) {
        const auto chunk = std::span(input).subspan(at, std::min(chunkBytes, input.size() - at));
        EXPECT_EQ(decode_vox_codes_in_lanes(chunk, std::span(samples).subspan(2 * at), state, runs),
                  2 * chunk.size());
      }
      ASSERT_EQ(samples, expected);
      EXPECT_EQ(state.last, whole.last);
      EXPECT_EQ(state.stepIndex, whole.stepIndex);
      EXPECT_EQ(state.repeatCounter, 2);
    }
  }
}

std::vector<std::uint8_t> encode(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> vox(encoded_byte_count(samples.size()));
  AdpcmState state;
  encode_vox_buffer(samples, vox, state);
  return vox;
}

TEST(EncodeVoxBuffer, SpeechSurvivesARoundTrip) {
  for (const std::string& name : testing::speech_fixture_names()) {
    const std::vector<std::int16_t> original = testing::load_speech_fixture(name);
    const std::vector<std::int16_t> decoded = decode_all(encode(original));
    // Coding to four bits loses detail, so closeness is asked for here, not equality.
    EXPECT_GE(testing::snr_db(original, decoded), 15.0) << name;
  }
}

// Decoded samples are values the decoder can reach from the reset state, so the encoder, starting
// from the same state, has codes at hand that give them again without loss. Samples are compared,
// not bytes.
TEST(EncodeVoxBuffer, ReencodingDecodedSpeechIsBitStable) {
  for (const std::string& name : testing::speech_fixture_names()) {
    const std::vector<std::int16_t> decoded =
        decode_all(encode(testing::load_speech_fixture(name)));
    EXPECT_EQ(decode_all(encode(decoded)), decoded) << name;
  }
}

}  // namespace
}  // namespace sondrel
