// Recordings from either family of encoders, whole or cut mid-stream, decode without drifting.
#include <gtest/gtest.h>

#include "codecs/decoder.h"
#include "drift_corpus.h"
#include "test_support.h"

namespace sondrel {
namespace {

// Puts every recording of the corpus through both difference rules and sets a floor in dB on the
// decoded sound, from the first byte and, for speech alone, from a cut on.
TEST(Drift, BothEncoderFamiliesDecodeCleanlyWholeAndCut) {
  struct Family {
    const char* name;
    DifferenceRule rule;
  };
  const Family families[] = {{"sum of shifts", decode_nibble},
                             {"multiplication", testing::multiplied_difference}};
  for (const testing::Recording& recording : testing::drift_corpus()) {
    for (const Family& family : families) {
      const testing::DriftMeasurement whole = testing::measure_drift(recording, family.rule, 0);
      EXPECT_GE(whole.filtered, 15.0) << recording.name << ", " << family.name;
      // Only this rule is also compared with exact decoding: the high-pass may move its figure by
      // half a dB.
      if (family.rule == decode_nibble) {
        EXPECT_NEAR(whole.filtered, whole.exact, 0.5) << recording.name;
      }
      if (recording.isSpeech) {
        // The cut is a byte offset: 24000 samples cut at byte 4000 resume at sample 8000, a third
        // in.
        const testing::DriftMeasurement cut =
            testing::measure_drift(recording, family.rule, recording.samples.size() / 6);
        EXPECT_GE(cut.filtered, 12.0) << recording.name << " cut, " << family.name;
      }
    }
  }
}

}  // namespace
}  // namespace sondrel
