// The page's own C interface to the codecs: probe, decode to WAVE, encode to VOX, on bytes in
// memory.
//
// The page hands a whole file over at a time and gets the whole result back:
// a browser holds the file in memory already, so nothing here streams, but the
// decoding runs in the same chunks as the program's, carrying the same state,
// so every byte comes out as the program writes it.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codecs/container_signatures.h"
#include "codecs/dc_blocker.h"
#include "codecs/decoder.h"
#include "codecs/format_detection.h"
#include "codecs/g711.h"
#include "codecs/linear_pcm.h"
#include "codecs/lookahead_encoder.h"
#include "codecs/pcm_scale.h"
#include "codecs/rate_detection.h"
#include "codecs/tables.h"
#include "convert/file_judgement.h"
#include "convert/format_decoder.h"
#include "convert/wave_header.h"

namespace {

using namespace sondrel;

// The program encodes what it reads this many frames at a time.
constexpr std::size_t kFramesPerRead = 8192;

// What the page reads after sw_probe(), as one array of numbers (Float64Array).
enum ProbeField : std::size_t {
  kRefused,          // 0, or 1 for a container, 2 for text: refusedName() says which
  kFormat,           // the format named, -1 for none (VoxFormat otherwise)
  kConfidence,       // 0 to 1
  kTooShort,         // 1 when the file says too little to tell
  kConfident,        // 1 when the guess is firm enough to act on
  kLabelledRate,     // a WAVE file of format 0x17: its rate, 0 otherwise
  kDataBytes,        // the bytes of codes (a labelled file's data alone)
  kHeardRate,        // 6000 or 8000, 0 when unsure
  kHeardConfidence,  // of the rate heard
  kDefaultFormat,    // the format a conversion without -f decodes (VoxFormat)
  kConvertsAsOther,  // 1: converted as another format than ADPCM by default
  kMayHoldOther,     // 1: converted as ADPCM with a warning that it may be something else
  kRival,            // a reading as good as ADPCM's, -1 for none
  kProbeFieldCount
};

std::array<double, kProbeFieldCount> g_probe{};
std::string_view g_refusedName;
std::vector<std::uint8_t> g_result;

double format_number(std::optional<VoxFormat> format) {
  return format ? static_cast<double>(*format) : -1.0;
}

// What the program's judge makes of a file's first chunk: the format a
// conversion without -f decodes, and the guess behind it.
struct Judged {
  FileKind kind;
  std::span<const std::uint8_t> head;
};

Judged judge(std::span<const std::uint8_t> file, bool force) {
  const auto head = file.first(std::min(file.size(), kDecodingChunkBytes));
  return {judge_file(head, {.checkAdpcm = true, .force = force}), head};
}

// The format a conversion decodes: the one -f names, else what the judge chose.
VoxFormat format_to_decode(const Judged& judged, int formatChoice) {
  if (judged.kind.labelled) return VoxFormat::adpcm;
  if (formatChoice >= 0) return static_cast<VoxFormat>(formatChoice);
  return judged.kind.format;
}

RateGuess hear_start(std::span<const std::uint8_t> head, VoxFormat format, bool everything) {
  std::vector<std::int16_t> scratch;
  std::size_t heardBytes = 0;
  return hear_head(head, format, everything, scratch, heardBytes);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* sw_alloc(std::size_t bytes) {
  return static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(bytes, 1)));
}

EMSCRIPTEN_KEEPALIVE void sw_free(void* pointer) { std::free(pointer); }

// What --probe says of a file, into the array sw_probe_fields() points at.
EMSCRIPTEN_KEEPALIVE const double* sw_probe(const std::uint8_t* bytes, std::size_t size) {
  const std::span<const std::uint8_t> file(bytes, size);
  const Judged judged = judge(file, false);
  g_probe.fill(0);
  g_refusedName = judged.kind.container.value_or(std::string_view());
  g_probe[kRefused] = !judged.kind.container ? 0 : *judged.kind.container == kTextFile ? 2 : 1;
  g_probe[kDataBytes] = static_cast<double>(size);
  g_probe[kRival] = -1;
  if (judged.kind.labelled) {
    g_probe[kFormat] = static_cast<double>(VoxFormat::adpcm);
    g_probe[kConfidence] = 1;
    g_probe[kConfident] = 1;
    g_probe[kLabelledRate] = judged.kind.labelled->sampleRate;
    g_probe[kDataBytes] = static_cast<double>(
        std::min(judged.kind.labelled->dataBytes,
                 size - std::min<std::uint64_t>(size, judged.kind.labelled->dataOffset)));
    const std::uint32_t rate = judged.kind.labelled->sampleRate;
    if (rate == 6000 || rate == 8000) {
      g_probe[kHeardRate] = rate;
      g_probe[kHeardConfidence] = 1;
    }
    g_probe[kDefaultFormat] = static_cast<double>(VoxFormat::adpcm);
    return g_probe.data();
  }
  const FormatGuess& guess = *judged.kind.guess;
  g_probe[kFormat] = format_number(guess.format);
  g_probe[kConfidence] = guess.confidence;
  g_probe[kTooShort] = guess.tooShort ? 1 : 0;
  g_probe[kConfident] = is_confident(guess) ? 1 : 0;
  g_probe[kDefaultFormat] = static_cast<double>(format_to_decode(judged, -1));
  g_probe[kConvertsAsOther] = converts_as_other_by_default(guess) ? 1 : 0;
  g_probe[kMayHoldOther] = may_hold_other_than_adpcm(guess) ? 1 : 0;
  g_probe[kRival] = format_number(guess.rival);
  if (!judged.kind.container) {
    // As --probe: heard in the format named, ADPCM when none is.
    const RateGuess heard = hear_start(judged.head, guess.format.value_or(VoxFormat::adpcm), true);
    g_probe[kHeardRate] = heard.rate.value_or(0);
    g_probe[kHeardConfidence] = heard.confidence;
  }
  return g_probe.data();
}

// The name of what a refused file is ("a WAVE file"), NUL-terminated.
EMSCRIPTEN_KEEPALIVE const char* sw_refused_name() {
  static std::array<char, 64> name{};
  const std::size_t length = std::min(g_refusedName.size(), name.size() - 1);
  std::memcpy(name.data(), g_refusedName.data(), length);
  name[length] = '\0';
  return name.data();
}

// The WAVE file the program writes for these bytes: `rate` 8000, 6000 or 0
// (-r auto), `keepRate` (--keep-rate), `exact` (--exact), `formatChoice` a
// VoxFormat or -1 for none given, `force` (--force). Returns the bytes, or
// null for a refused file; sw_result_size() gives their number.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* sw_decode(const std::uint8_t* bytes, std::size_t size,
                                                   int rate, int keepRate, int exact,
                                                   int formatChoice, int force) {
  g_result.clear();
  g_result.shrink_to_fit();
  std::span<const std::uint8_t> file(bytes, size);
  const Judged judged = judge(file, force != 0);
  if (judged.kind.container) return nullptr;
  const VoxFormat format = format_to_decode(judged, formatChoice);
  int recordingRate = rate == 6000 ? 6000 : 8000;
  std::uint32_t outputRate = 0;
  if (judged.kind.labelled) {
    const std::uint32_t labelled = judged.kind.labelled->sampleRate;
    recordingRate = labelled == 6000 ? 6000 : 8000;
    if (labelled != 6000 && labelled != 8000) outputRate = labelled;
    const std::size_t offset =
        static_cast<std::size_t>(std::min<std::uint64_t>(judged.kind.labelled->dataOffset, size));
    file = file.subspan(offset);
    file = file.first(static_cast<std::size_t>(
        std::min<std::uint64_t>(file.size(), judged.kind.labelled->dataBytes)));
  } else if (rate == 0) {
    const RateGuess heard = hear_start(judged.head, format, false);
    recordingRate = is_firm(heard) && heard.rate == 6000 ? 6000 : 8000;
  }
  const bool at6000 = recordingRate == 6000;
  const bool stretch = at6000 && keepRate == 0;
  if (outputRate == 0) outputRate = at6000 && keepRate != 0 ? 6000 : kOutputRate;

  DcBlocker filter = make_dc_blocker(recordingRate);
  FormatDecoder decoder(format);
  g_result.resize(kWaveHeaderBytes + 2 * max_decoded_samples(file.size()));
  std::vector<std::int16_t> samples(max_decoded_samples(kDecodingChunkBytes));
  std::size_t dataBytes = 0;
  for (std::size_t start = 0; start < file.size(); start += kDecodingChunkBytes) {
    const auto codes = file.subspan(start, std::min(kDecodingChunkBytes, file.size() - start));
    const std::size_t sampleCount =
        decoder.decode(codes, samples, exact ? nullptr : &filter, stretch);
    // WAVE samples are little-endian, as WebAssembly's memory is.
    std::memcpy(g_result.data() + kWaveHeaderBytes + dataBytes, samples.data(), 2 * sampleCount);
    dataBytes += 2 * sampleCount;
  }
  const auto dataSize =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes, kMaxDataBytes));
  const auto header = serialize_wave_header(make_wave_header(dataSize, outputRate),
                                            make_data_chunk_header(dataSize));
  std::memcpy(g_result.data(), header.data(), header.size());
  g_result.resize(kWaveHeaderBytes + dataBytes);
  return g_result.data();
}

// The VOX bytes that --encode makes of `sampleCount` samples (full scale at ±1,
// already at the output's rate), with the lookahead encoder at `effort` for
// both decoders' rules. Returns the bytes; sw_result_size() gives their number.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* sw_encode(const float* samples, std::size_t sampleCount,
                                                   int effort) {
  g_result.clear();
  std::unique_ptr<AdpcmEncoder> encoder =
      make_adpcm_encoder(std::clamp(effort, 0, kMaxEffort), DecoderTarget::both);
  std::vector<std::int16_t> pcm;
  for (std::size_t start = 0; start < sampleCount; start += kFramesPerRead) {
    const std::size_t frames = std::min(kFramesPerRead, sampleCount - start);
    pcm.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      // ADPCM carries 12 bits: each sample rounded to the nearest of them
      // and clipped there, then raised to 16 bits for the encoder, as --encode does.
      const double scaled = static_cast<double>(finite_sample(samples[start + i])) * -kSignalMin;
      bool clipped = false;
      const long value = rounded_step(scaled, kSignalMin, kSignalMax, clipped);
      pcm[i] = static_cast<std::int16_t>(value * kSampleGain);
    }
    encoder->encode(pcm, g_result);
  }
  encoder->finish(g_result);
  return g_result.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t sw_result_size() { return g_result.size(); }

// Frees the last result, once the page has copied it.
EMSCRIPTEN_KEEPALIVE void sw_release() {
  g_result.clear();
  g_result.shrink_to_fit();
}

}  // extern "C"
