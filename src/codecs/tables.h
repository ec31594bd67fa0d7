// Constant tables of the Dialogic ADPCM rule, shared by the decoder and the encoder.
#pragma once

#include <array>
#include <cstdint>

namespace sondrel {

inline constexpr std::int32_t kMinStepIndex = 0;
inline constexpr std::int32_t kMaxStepIndex = 48;

// The reconstructed signal is 12 bits wide; the gain lifts it to 16-bit samples.
inline constexpr std::int32_t kSignalMin = -2048;
inline constexpr std::int32_t kSignalMax = 2047;
inline constexpr std::int32_t kSampleGain = 16;

// The standard's step sizes, taken as listed (not recomputed from the 1.1 ratio).
inline constexpr std::array<std::int16_t, 49> kStepSizes = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};

// Step index adaptation, indexed by the code's magnitude bits (code & 7).
inline constexpr std::array<std::int16_t, 8> kIndexAdjust = {-1, -1, -1, -1, 2, 4, 6, 8};

// One row per code: sign, then the weights of the full, half and quarter step.
struct NibbleWeights {
  std::int16_t sign;
  std::int16_t fullStep;
  std::int16_t halfStep;
  std::int16_t quarterStep;
};

inline constexpr std::array<NibbleWeights, 16> kNibbleWeights = {{
    {1, 0, 0, 0},
    {1, 0, 0, 1},
    {1, 0, 1, 0},
    {1, 0, 1, 1},
    {1, 1, 0, 0},
    {1, 1, 0, 1},
    {1, 1, 1, 0},
    {1, 1, 1, 1},
    {-1, 0, 0, 0},
    {-1, 0, 0, 1},
    {-1, 0, 1, 0},
    {-1, 0, 1, 1},
    {-1, 1, 0, 0},
    {-1, 1, 0, 1},
    {-1, 1, 1, 0},
    {-1, 1, 1, 1},
}};

}  // namespace sondrel
