// A first-order DC-blocking high-pass that keeps decoded signals from drifting.
#include "codecs/dc_blocker.h"

namespace sondrel {

DcBlocker make_dc_blocker(int recordingRate) {
  DcBlocker filter;
  filter.sixThousand = recordingRate == 6000;
  return filter;
}

double dc_blocker_coefficient(int recordingRate) {
  return 1.0 - 1.0 / 256 - (recordingRate == 6000 ? 1.0 / 1024 : 0.0);
}

void remove_dc(std::span<std::int16_t> samples, DcBlocker& filter) {
  for (std::int16_t& sample : samples) {
    sample = dc_block(filter, sample);
  }
}

}  // namespace sondrel
