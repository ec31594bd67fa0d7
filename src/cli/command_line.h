// Reading the command line: options, patterns and the sample rate.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/lookahead_encoder.h"
#include "convert/output_policy.h"

namespace sondrel {

inline constexpr long kMaxJobs = 256;

// -f: one format for every file, or auto: each file judged by its content.
enum class FormatChoice { adpcm, mulaw, alaw, pcm8, pcm16, adpcmLowFirst, judgeEach };

struct CommandLine {
  bool showHelp = false;
  bool showVersion = false;
  bool exact = false;          // no DC-blocking filter: the standard decoder's output bit for bit
  bool keepExtension = false;  // msg.001 gives msg.001.wav, not msg.wav
  std::optional<std::string> outputFolder;  // -o: outputs go under it, not beside their inputs
  bool recursive = false;                   // -R: the pattern's last part in every folder below
  std::optional<std::string> listFile;      // --files-from: names, one per line ("-": stdin)
  bool nullSeparated = false;               // -0: the list's names end with NUL, not newline
  bool update = false;                      // -u: leave outputs not older than their input
  bool dryRun = false;                      // -n: say what would be done, write nothing
  bool keepDate = true;                     // outputs get their input's modification time
  unsigned jobs = 0;                        // files converted at once; 0: one per processor
  bool quiet = false;                       // -q: only failures and warnings
  // -f: what the files hold. Unset: ADPCM, unless its ADPCM reading is noise
  // and another plainly fits.
  std::optional<FormatChoice> format;
  bool force = false;       // convert even what starts like a container or compressed file
  bool probe = false;       // say what each file holds, convert nothing
  bool resample = false;    // 6000 Hz recordings are resampled to 8000 Hz, not repeated
  bool ignoreCase = false;  // patterns match names whatever the case of their letters
  bool keepRate = false;    // 6000 Hz recordings stay at 6000 Hz, labelled so
  OutputType outputTo = OutputType::wave;   // --to: the type of the decoded outputs
  std::optional<std::uint32_t> outputRate;  // --output-rate: every output resampled to it
  std::optional<int> bitrate;               // --bitrate: kb/s of MP3 or Opus outputs
  // -c, or the input "-": the one output goes to standard output.
  bool toStandardOutput = false;
  bool fromStandardInput = false;  // the input is "-": standard input
  // -e: audio files in, VOX (or G.711) out, at the rate given (8000 by default).
  bool encode = false;
  double gainDb = 0;                             // --gain: added to the level before encoding
  bool normalize = false;                        // peak at -1 dBFS before encoding
  std::optional<double> levelDb = std::nullopt;  // --level: the active speech level, in dBov
  bool trim = false;                             // --trim: the silence at both ends left out
  // --effort: how hard the ADPCM encoder searches; 0 takes the nearest code.
  std::optional<int> effort;
  // --decoder: the decoders the ADPCM codes are chosen for. Unset: both.
  std::optional<DecoderTarget> decoder;
  bool overwrite = false;  // an output may replace an existing file that is no conversion output
  std::vector<std::string> patterns;        // names or patterns; empty: no file was named
  std::optional<std::string> rateArgument;  // as typed, read by reads_as_6000()
  bool rateFromOption = false;              // -r/--rate: checked strictly, never guessed
  bool rateFromContent = false;             // -r auto: each file at the rate it sounds recorded at
  std::vector<std::string> ignoredArguments;
  std::string usageError;  // not empty: the command line is wrong and nothing runs
};

using ExistsPredicate = std::function<bool(const std::string&)>;

// Options may stand anywhere and "--" ends them. A '-' followed by digits alone
// (-6) is an argument, not an option. With --files-from, a last argument of
// exactly 6, 6000, 8 or 8000 is the rate. Otherwise, unless -r gave the rate:
//  1. with two or more arguments, a last one of exactly 6, 6000, 8 or 8000 is the
//     rate and every argument before it a name or pattern;
//  2. otherwise, when the second argument names an existing entry, the shell has
//     expanded a pattern: every argument is a name or pattern and no rate is given;
//  3. otherwise the first is the pattern, the second the rate, and the rest is ignored.
CommandLine parse_command_line(std::span<const std::string> arguments,
                               const ExistsPredicate& exists);

// The rate is read as strtol() reads a decimal number: leading white space, one
// sign, digits up to the first non-digit, 0 without digits. 6 and 6000 mean 6000 Hz.
bool reads_as_6000(const std::string& rateArgument);

// True when the rate reads as one of the two rates there are (6, 6000, 8, 8000).
bool reads_as_known_rate(const std::string& rateArgument);

enum class OutputNaming {
  replaceExtension,  // rec.001.vox gives rec.001.wav
  keepExtension,     // rec.001.vox gives rec.001.vox.wav
};

// The output of an input: its extension, from the last '.' of the name on,
// replaced by `extension` (or `extension` appended to the whole name); the
// directory part is kept, so the output lands beside its input.
std::string output_path_for(std::string_view inputPath,
                            OutputNaming naming = OutputNaming::replaceExtension,
                            std::string_view extension = ".wav");

// --gain takes -96 to 96 dB: beyond that a 16-bit signal is all or nothing.
inline constexpr double kMaxGainDb = 96;

// --level takes -60 to 0 dBov: 0 is a square wave at full scale, and below
// -60 a prompt is lost in the line's noise.
inline constexpr double kLowestLevelDb = -60;
inline constexpr double kHighestLevelDb = 0;

// What the run's outputs are: VOX when encoding, else WAVE or FLAC.
OutputType output_type(const CommandLine& commandLine);
// The extension an output of `type` is named with: ".wav", ".flac" or ".vox".
std::string_view output_extension(OutputType type);

}  // namespace sondrel
