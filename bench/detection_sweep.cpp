// An adversary's sweep of the format detector: loud periodic waves of every
// shape, period, level and tremolo, DTMF and DC, at both rates, in every
// variant, with idle starts, odd cuts and short files; counts the wrong names
// at confidence 0.9 or more and the files converted wrongly without -f.
// Usage: sondrel_detection_sweep [cases] [seed] [examples]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codecs/format_detection.h"
#include "detection_corpus.h"

namespace {

using namespace sondrel;
using Samples = std::vector<std::int16_t>;
using Bytes = std::vector<std::uint8_t>;

const char* const kShapeNames[] = {"sine", "square", "sawtooth", "triangle", "pair", "dtmf", "dc"};
const char* const kFormatNames[] = {"adpcm", "mulaw", "alaw", "pcm8", "pcm16", "adpcm-sw"};

struct Variant {
  const char* name;
  VoxFormat format;
  bool comparison;
};
constexpr Variant kVariants[] = {{"adpcm", VoxFormat::adpcm, false},
                                 {"adpcm (comparison)", VoxFormat::adpcm, true},
                                 {"adpcm-sw", VoxFormat::adpcmLowFirst, false},
                                 {"adpcm-sw (comparison)", VoxFormat::adpcmLowFirst, true},
                                 {"mulaw", VoxFormat::mulaw, false},
                                 {"alaw", VoxFormat::alaw, false},
                                 {"pcm8", VoxFormat::pcm8, false},
                                 {"pcm16", VoxFormat::pcm16, false}};

struct Case {
  testing::WaveRecipe wave;
  int kind = 0;  // index into kShapeNames
  std::size_t idle = 0;
  std::size_t cutFrom = 0;
};

std::string describe(const Case& c) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%s %.2f Hz at %.4f, %d Hz, %.2f s, phase %.2f, tremolo %.1f Hz x %.2f%s, idle "
                "%zu, from %zu",
                kShapeNames[c.kind], c.wave.hertz, c.wave.amplitude, c.wave.rate, c.wave.seconds,
                c.wave.phase, c.wave.tremoloHertz, c.wave.tremoloDepth,
                c.wave.dither ? ", dithered" : "", c.idle, c.cutFrom);
  return text;
}

Samples make_signal(const Case& c) {
  if (c.kind == 6) {
    return Samples(static_cast<std::size_t>(c.wave.seconds * c.wave.rate),
                   static_cast<std::int16_t>(std::lround(c.wave.amplitude * 32767)));
  }
  if (c.kind == 5) return testing::signal_generator_dtmf(c.wave);
  testing::WaveRecipe wave = c.wave;
  wave.shape = c.kind;
  return testing::signal_generator_wave(wave);
}

Case random_case(std::mt19937& random) {
  std::uniform_real_distribution<double> unit(0, 1);
  Case c;
  c.wave.rate = unit(random) < 0.6 ? 8000 : 6000;
  const double u = unit(random);
  c.kind = u < 0.2    ? 0
           : u < 0.45 ? 1
           : u < 0.6  ? 2
           : u < 0.72 ? 3
           : u < 0.85 ? 4
           : u < 0.93 ? 5
                      : 6;
  // Whole periods (which repeat exactly), periods of a half or a third more,
  // and any frequency.
  const double how = unit(random);
  const double period = 2 + std::floor(unit(random) * 99);
  c.wave.hertz = how < 0.35   ? c.wave.rate / period
                 : how < 0.55 ? c.wave.rate / (period + (unit(random) < 0.5 ? 0.5 : 1.0 / 3))
                              : 20 * std::pow(c.wave.rate / 2.0 / 20, unit(random));
  const double loud = unit(random);
  c.wave.amplitude = loud < 0.45 ? std::array{1.0, 0.99, 0.95, 0.9, 0.8}[random() % 5]
                                 : std::pow(10, -3.5 * unit(random));
  if (c.kind == 6 && unit(random) < 0.5) c.wave.amplitude = -c.wave.amplitude;
  if (unit(random) < 0.4) {
    c.wave.tremoloHertz = std::pow(20, unit(random));
    c.wave.tremoloDepth = 0.1 + 0.85 * unit(random);
  }
  c.wave.dither = unit(random) < 0.3;
  c.wave.phase = unit(random) < 0.5 ? 0 : unit(random);
  c.wave.seconds = unit(random) < 0.3 ? 0.25 + 0.75 * unit(random) : 1 + 2 * unit(random);
  c.wave.seed = static_cast<std::uint32_t>(random());
  if (unit(random) < 0.15) c.idle = 32 + static_cast<std::size_t>(unit(random) * 4000);
  if (unit(random) < 0.2) c.cutFrom = 1 + static_cast<std::size_t>(unit(random) * 5000);
  return c;
}

// What an idle line before the sound holds in each format.
std::uint8_t idle_byte(VoxFormat format, std::mt19937& random) {
  switch (format) {
    case VoxFormat::mulaw:
      return random() % 2 ? 0xFF : 0x7F;
    case VoxFormat::alaw:
      return random() % 2 ? 0xD5 : 0x55;
    case VoxFormat::pcm8:
      return 0x80;
    case VoxFormat::pcm16:
      return 0x00;
    default:
      return random() % 2 ? 0x08 : 0x80;
  }
}

struct Row {
  std::size_t files = 0;
  std::size_t wrongAtNinety = 0;
  std::size_t convertedRight = 0;
  std::size_t rightAtNinety = 0;
  std::map<std::string, std::size_t> wrongByShape;
};

}  // namespace

int main(int argc, char** argv) {
  const long cases = argc > 1 ? std::atol(argv[1]) : 4000;
  const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::atol(argv[2]) : 1);
  const long examples = argc > 3 ? std::atol(argv[3]) : 40;
  std::mt19937 random(seed);
  std::map<std::string, Row> rows;
  long shown = 0;
  for (long n = 0; n < cases; ++n) {
    const Case c = random_case(random);
    const Samples signal = make_signal(c);
    for (const Variant& variant : kVariants) {
      Bytes bytes = testing::encode_as(variant.format, signal, variant.comparison);
      // 16-bit samples are cut and preceded by whole samples only.
      const std::size_t whole = variant.format == VoxFormat::pcm16 ? 2 : 1;
      const std::size_t from = c.cutFrom / whole * whole;
      if (from > 0 && from + 2000 < bytes.size()) {
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(from));
      }
      if (c.idle > 0) {
        bytes.insert(bytes.begin(), c.idle / whole * whole, idle_byte(variant.format, random));
      }
      const FormatGuess guess = detect_format(bytes);
      if (guess.tooShort) continue;
      Row& row = rows[variant.name];
      ++row.files;
      const bool wrong = guess.format != variant.format && guess.confidence >= 0.9;
      const VoxFormat byDefault =
          converts_as_other_by_default(guess) ? *guess.format : VoxFormat::adpcm;
      row.convertedRight += byDefault == variant.format ? 1 : 0;
      row.rightAtNinety += guess.format == variant.format && guess.confidence >= 0.9 ? 1 : 0;
      if (wrong) {
        ++row.wrongAtNinety;
        ++row.wrongByShape[kShapeNames[c.kind]];
      }
      const bool adpcmLost = variant.format == VoxFormat::adpcm && byDefault != VoxFormat::adpcm;
      if ((wrong || adpcmLost) && shown++ < examples) {
        std::printf("%-22s %s: %s %.2f%s\n", variant.name, describe(c).c_str(),
                    guess.format ? kFormatNames[static_cast<std::size_t>(*guess.format)] : "none",
                    guess.confidence, adpcmLost ? " CONVERTED AS OTHER" : "");
        if (std::getenv("SWEEP_DETAIL") != nullptr) {
          std::printf("    adpcm trace: over %.3f large %.3f period %.3f wander %.3f noise %d\n",
                      guess.adpcm.overdrivenFraction, guess.adpcm.largeStepFraction,
                      guess.adpcm.periodicity, guess.adpcm.wander, guess.adpcmReadingIsNoise);
          for (std::size_t f = 0; f < kFormatCount; ++f) {
            const Plausibility& p = guess.plausibility[f];
            std::printf(
                "    %-8s score %6.2f gain %5.1f level %6.1f clip %.2f mid %.2f rough %.2f "
                "period %.3f neighbour %5.2f\n",
                kFormatNames[f], p.score, p.predictionGainDb, p.levelDb, p.clippedFraction,
                p.nearMiddleFraction, p.histogramRoughness - p.histogramPeak, p.periodicity,
                p.neighbourCorrelation);
          }
        }
      }
    }
  }
  std::printf("\n%-24s %7s %12s %12s %14s  wrong by shape\n", "class", "files", ">=0.9 wrong",
              ">=0.9 right", "default right");
  for (const auto& [name, row] : rows) {
    std::string shapes;
    for (const auto& [shape, count] : row.wrongByShape) {
      shapes += " " + shape + " " + std::to_string(count);
    }
    std::printf("%-24s %7zu %12zu %12zu %14zu %s\n", name.c_str(), row.files, row.wrongAtNinety,
                row.rightAtNinety, row.convertedRight, shapes.c_str());
  }
  return 0;
}
