// Recordings from either family of encoders, and how cleanly each decodes whole or cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/encoder.h"

namespace sondrel::testing {

struct Recording {
  std::string name;
  std::vector<std::int16_t> samples;
  bool isSpeech;
};

// The speech fixtures, a tone sweep and DTMF digits.
std::vector<Recording> drift_corpus();

// Signal-to-noise ratios in dB, with the high-pass and without it (--exact).
struct DriftMeasurement {
  double filtered;
  double exact;
};

// A recording encoded by `rule`, decoded from byte `cutByte` on.
DriftMeasurement measure_drift(const Recording& recording, DifferenceRule rule,
                               std::size_t cutByte);

}  // namespace sondrel::testing
