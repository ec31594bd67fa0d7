// Every line sondrel prints: file lines on standard output, notes and errors on standard error.
#include "cli/messages.h"

#include <cstdio>
#include <iterator>

#include "audio/sound_file.h"
#include "cli/name_list.h"
#include "cli/option_table.h"
#include "codecs/container_signatures.h"
#include "platform/platform.h"

namespace sondrel {

namespace {

constexpr const char* kUsageLine = "Usage: Sondrel filename [8000|6000]\n";
constexpr const char* kExampleLine = "Example: Sondrel *.vox\n";
constexpr const char* kListsNeedNul = "lists from find -print0 need -0";

template <typename... Arguments>
std::string formatted(const char* format, Arguments... arguments) {
  if constexpr (sizeof...(Arguments) == 0) {
    return format;
  } else {
    const int length = std::snprintf(nullptr, 0, format, arguments...);
    if (length < 0) {
      return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, arguments...);
    return text;
  }
}

// Every line goes out whole through the platform, which shows it right on a
// console whatever the characters of the names in it.
template <typename... Arguments>
void print_to(std::FILE* stream, const char* format, Arguments... arguments) {
  platform::write_text(stream, formatted(format, arguments...));
}

// Where file lines go: standard output, unless the output itself goes there.
std::FILE* fileLines = stdout;
// Where diagnostics go: standard error, unless it is a recording of the run;
// none when standard output carries the output too.
std::FILE* diagnostics = stderr;
// --probe -0: every record ends with NUL, failures included, for a reader that
// splits on NUL alone.
bool fileLinesEndWithNul = false;

// File lines go to standard output. Returns the line as it was formatted,
// for the summary of failures.
template <typename... Arguments>
std::string print(const char* format, Arguments... arguments) {
  std::string text = formatted(format, arguments...);
  const std::string line = text;
  if (fileLinesEndWithNul && text.ends_with('\n')) {
    text.back() = '\0';
  }
  if (fileLines != nullptr) platform::write_text(fileLines, text);
  return line;
}

// Diagnostics go to standard error, after what standard output holds so far, so
// that both read in order on one terminal.
template <typename... Arguments>
void diagnose(const char* format, Arguments... arguments) {
  std::fflush(stdout);
  if (diagnostics != nullptr) print_to(diagnostics, format, arguments...);
}

const char* cause(int error) {
  thread_local std::string text;
  text = platform::error_text(error);
  return text.c_str();
}

const char* step_word(FailedStep step) {
  switch (step) {
    case FailedStep::read:
      return "Read";
    case FailedStep::write:
      return "Write";
    case FailedStep::close:
      return "Close";
    default:
      return "Rename";
  }
}

// What a user can do with a file that is refused as no VOX data: audio that
// --encode reads is made VOX by it; --force is offered only where the
// recognition could be mistaken (a text or a chain of MPEG frames that raw
// data could happen to form), since forcing real audio gives noise.
bool is_encodable(std::string_view refusedAs) {
  static const bool mp3Read = reads_mp3();
  return refusedAs == "a WAVE file" || refusedAs == "an AIFF file" || refusedAs == "a FLAC file" ||
         refusedAs == "an Ogg file" || refusedAs == "a Sun audio file (.snd)" ||
         refusedAs == "a CAF file" || (mp3Read && refusedAs.starts_with("an MP3 file"));
}

const char* what_to_do_with(std::string_view refusedAs) {
  const bool weak = refusedAs == kTextFile || refusedAs == kMpegFrames;
  const bool encodable = is_encodable(refusedAs);
  if (encodable && weak) {
    return "; --encode makes VOX from it (--force converts it as VOX data if it is that after all)";
  }
  if (encodable) return "; --encode makes VOX from it";
  if (weak) return "; --force converts it as VOX data if it is that after all";
  return "";
}

}  // namespace

void send_file_lines_to_standard_error() { fileLines = stderr; }

void keep_away_from_standard_error() {
  const bool outputOnStandardOutput = fileLines == stderr;
  diagnostics = outputOnStandardOutput ? nullptr : stdout;
  if (outputOnStandardOutput) fileLines = nullptr;
}

void end_file_lines_with_nul() { fileLinesEndWithNul = true; }

void print_banner(bool encoding) {
  if (encoding) {
    print("Sondrel " SONDREL_VERSION
          ": encodes audio files into Dialogic VOX (4-bit ADPCM or G.711) recordings\n");
    return;
  }
  print("Sondrel " SONDREL_VERSION
        ": converts Dialogic VOX (4-bit ADPCM) recordings into 16-bit PCM WAVE files\n");
}

void print_usage() { print("\a%s%s", kUsageLine, kExampleLine); }

void print_help() {
  print(kUsageLine);
  print("       sondrel [options] name-or-pattern... [8000|6000]\n");
  print("       sondrel --encode [options] audio-file-or-pattern... [8000|6000]\n");
  print(kExampleLine);
  print(
      "\n"
      "Converts every ordinary file that matches into a WAVE file of the same name\n"
      "with the extension .wav, in the same directory.\n"
      "Quote a pattern ('*.vox') to let sondrel search for it, which works for any\n"
      "number of files; an unquoted pattern expanded by the shell works as well.\n"
      "A name that exists is always that file, whatever characters it holds.\n"
      "The rate is the one the recordings were made at: 8000 (the default) or\n"
      "6000, which is stretched to last as long in the 8000 Hz output. A last\n"
      "argument of exactly 6, 6000, 8 or 8000 is the rate; -r says it plainly.\n"
      "Name as many files and patterns as you like: 'calls/*.vox' 'calls/*.VOX'.\n"
      "An existing WAVE file is replaced only by a complete new one, and no output\n"
      "of a run replaces another output of the same run.\n"
      "\n"
      "The decoded sound passes through a gentle 5 Hz high-pass that removes the\n"
      "DC offset and slow drift of files from encoders that round differently and\n"
      "of recordings cut by an editor; telephone sound has nothing below 300 Hz.\n"
      "Use --exact for the standard decoder's output, bit for bit, e.g. to compare\n"
      "with another standard decoder or for data that is not sound.\n"
      "\n"
      "With -e (--encode) it goes the other way: audio files (WAVE, AIFF, FLAC, ...;\n"
      "any rate and number of channels) become VOX at the rate given (8000 by\n"
      "default, or 6000), named like the input with the extension .vox, its codes\n"
      "chosen to play right on hardware and software decoders alike (--effort,\n"
      "--decoder); -f mulaw or alaw gives G.711 instead.\n"
      "\n");
  print(options_help().c_str());
  print(
      "\n"
      "Exit status: 0 all files converted (or nothing matched), 1 some files failed,\n"
      "2 the command line is wrong, 3 out of memory, 128+n stopped by signal n.\n");
}

void print_version() { print("%s\n", SONDREL_VERSION); }

void print_rate_6000() { print("nSamplesPerSec = 6000\n"); }

void print_progress(const std::string& inputPath, const std::string& outputPath) {
  print("%s -> %s : \n", inputPath.c_str(), outputPath.c_str());
}

std::string print_result(const std::string& inputPath, const ConversionResult& result) {
  const char* path = result.failedPath.c_str();
  switch (result.failedStep) {
    case FailedStep::none:
      if (result.status == ConversionStatus::skippedOwnInput && is_encodable(result.refusedAs)) {
        return print("Skip '%s': it is %.*s, not VOX data%s.\n", inputPath.c_str(),
                     static_cast<int>(result.refusedAs.size()), result.refusedAs.data(),
                     what_to_do_with(result.refusedAs));
      }
      if (result.status == ConversionStatus::skippedOwnInput &&
          result.refusedAs == kLabelledVoxWave) {
        // --encode refuses it too: the line names the way that converts it.
        return print(
            "Skip '%s': it holds VOX data (a WAVE file of format 0x17), but its output would "
            "replace it; -o DIR or --keep-extension converts it.\n",
            inputPath.c_str());
      }
      if (result.status == ConversionStatus::skippedOwnInput) {
        return print("Skip '%s': the output would replace the input itself.\n", inputPath.c_str());
      } else if (result.status == ConversionStatus::converted) {
        return print(" OK.\n");
      }
      return {};
    case FailedStep::openInput:
    case FailedStep::openOutput:
      return print("Open '%s' is failed! %s\a\n", path, cause(result.error));
    case FailedStep::read:
    case FailedStep::write:
    case FailedStep::close:
    case FailedStep::rename:
      return print("%s '%s' is failed: %s\a\n", step_word(result.failedStep), path,
                   cause(result.error));
    case FailedStep::refuse:
      return print("'%s' is %.*s, not VOX data%s\a\n", path,
                   static_cast<int>(result.refusedAs.size()), result.refusedAs.data(),
                   what_to_do_with(result.refusedAs));
    case FailedStep::readAudio:
      return print("Read '%s' is failed: %s\a\n", path, result.detail.c_str());
    case FailedStep::exists:
      return print(
          "Convert '%s' is failed: '%s' exists; --overwrite replaces it, -o DIR writes "
          "elsewhere\a\n",
          inputPath.c_str(), path);
    case FailedStep::resample:
      return print("Resample '%s' is failed: %s\a\n", path, result.detail.c_str());
    case FailedStep::linkBelowOutput:
      return print(
          "Convert '%s' is failed: '%s' is a link; outputs are not written through links\a\n",
          inputPath.c_str(), path);
    case FailedStep::removeTemporary:
      return print("Remove '%s' is failed: %s; the output beside it is complete\a\n", path,
                   cause(result.error));
    case FailedStep::size:
      return print("Convert '%s' is failed: its WAVE file would be larger than 4 GiB\a\n", path);
    case FailedStep::internal:
      return print("Convert '%s' is failed: %s\a\n", path, result.detail.c_str());
    case FailedStep::notAnOutput:
      return print(
          "Convert '%s' is failed: '%s' exists and is not a conversion output (%s); "
          "--overwrite replaces it\a\n",
          inputPath.c_str(), path, result.detail.c_str());
    case FailedStep::writeProtected:
      return print(
          "Convert '%s' is failed: '%s' is write-protected; --overwrite replaces it, -o DIR "
          "writes elsewhere\a\n",
          inputPath.c_str(), path);
    case FailedStep::inputIsStandardError:
      return print("'%s' is also standard error, where the run's messages go; it is not read\a\n",
                   path);
    case FailedStep::inputIsStandardOutput:
      if (fileLines == stderr) {
        return print("'%s' is also standard output; its output would overwrite it\a\n", path);
      }
      // Standard output is the input itself: the line goes where it cannot
      // be written into the recording.
      diagnose("'%s' is also standard output, where the run's lines go; it is not read\a\n", path);
      return formatted("'%s' is also standard output, where the run's lines go; it is not read",
                       path);
  }
  return {};
}

namespace {

std::string_view bare_name(std::string_view path) {
  return path.substr(platform::name_start(path));
}

}  // namespace

std::string print_collision(const PlannedFile& file) {
  if (file.outputIsAnInput) {
    return print(
        "Convert '%s' is failed: its output '%s' is an input of this run; --keep-extension "
        "or another -o DIR gives it a name of its own\a\n",
        file.inputPath.c_str(), file.outputPath.c_str());
  }
  // Files of one name from two folders meet only in one output folder, and
  // keeping their extensions would not part them: keeping their folders does.
  const bool sameName = bare_name(file.inputPath) == bare_name(file.earlierInput);
  return print("Convert '%s' is failed: its output '%s' belongs to '%s' in this run; %s\a\n",
               file.inputPath.c_str(), file.outputPath.c_str(), file.earlierInput.c_str(),
               sameName ? "-R, or a list of relative names, keeps their folders"
                        : "--keep-extension gives each its own name, or another -o DIR parts them");
}

namespace {

const char* format_word(std::optional<VoxFormat> format) {
  if (!format) return "unknown";
  switch (*format) {
    case VoxFormat::adpcm:
      return "adpcm";
    case VoxFormat::mulaw:
      return "mulaw";
    case VoxFormat::alaw:
      return "alaw";
    case VoxFormat::pcm8:
      return "pcm8";
    case VoxFormat::pcm16:
      return "pcm16";
    case VoxFormat::adpcmLowFirst:
      return "adpcm-swapped";
  }
  return "unknown";
}

const char* format_name(std::optional<VoxFormat> format) {
  if (!format) return "none of the formats sondrel reads";
  switch (*format) {
    case VoxFormat::adpcm:
      return "4-bit ADPCM";
    case VoxFormat::mulaw:
      return "\xC2\xB5-law";
    case VoxFormat::alaw:
      return "A-law";
    case VoxFormat::pcm8:
      return "8-bit unsigned PCM";
    case VoxFormat::pcm16:
      return "16-bit signed little-endian PCM";
    case VoxFormat::adpcmLowFirst:
      return "4-bit ADPCM with the low nibble first";
  }
  return "";
}

}  // namespace

std::string escaped_name(std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (const char character : name) {
    const auto byte = static_cast<unsigned char>(character);
    if (character == '\\') {
      escaped += "\\\\";
    } else if (character == '\t') {
      escaped += "\\t";
    } else if (character == '\n') {
      escaped += "\\n";
    } else if (character == '\r') {
      escaped += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      escaped += octal;
    } else {
      escaped += character;
    }
  }
  return escaped;
}

void print_probe(const std::string& inputPath, const ConversionResult& result, int recordingRate,
                 bool endWithNul) {
  const std::string name = endWithNul ? inputPath : escaped_name(inputPath);
  const char end = endWithNul ? '\0' : '\n';
  if (result.failedStep == FailedStep::refuse) {
    const bool text = result.refusedAs == kTextFile;
    print("%s\t%s\t1.00\t-\t%.*s%c", name.c_str(), text ? "text" : "container",
          static_cast<int>(result.refusedAs.size()), result.refusedAs.data(), end);
    return;
  }
  const FormatGuess guess = result.guess.value_or(FormatGuess{});
  const VoxFormat decodedAs = guess.format.value_or(VoxFormat::adpcm);
  const std::uint32_t rate =
      result.labelledRate != 0 ? result.labelledRate : static_cast<std::uint32_t>(recordingRate);
  const double seconds = static_cast<double>(samples_in(decodedAs, result.inputBytes)) / rate;
  const std::string labelled =
      "in a WAVE file of format 0x17 at " + std::to_string(result.labelledRate) + " Hz";
  const char* note = result.labelledRate != 0 ? labelled.c_str()
                     : guess.tooShort         ? "too short to tell"
                     : !is_confident(guess)   ? "unclear"
                                              : "";
  const RateGuess heard = result.heardRate.value_or(RateGuess{});
  char heardText[32] = "?";
  if (heard.rate)
    std::snprintf(heardText, sizeof heardText, "%d %.2f", *heard.rate, heard.confidence);
  print("%s\t%s\t%.2f\t%.3f\t%s\t%s%c", name.c_str(), format_word(guess.format), guess.confidence,
        seconds, note, heardText, end);
}

void warn_not_adpcm(const std::string& inputPath, const FormatGuess& guess) {
  if (guess.format) {
    diagnose(
        "sondrel: warning: '%s' does not look like 4-bit ADPCM (it looks like %s); try "
        "--format %s\n",
        inputPath.c_str(), format_name(guess.format), format_word(guess.format));
  } else {
    diagnose("sondrel: warning: '%s' does not look like 4-bit ADPCM (it looks like %s)\n",
             inputPath.c_str(), format_name(guess.format));
  }
}

void note_converted_as_other(const std::string& inputPath, VoxFormat format) {
  diagnose("sondrel: note: '%s' holds %s; converted as such (-f adpcm converts it as ADPCM)\n",
           inputPath.c_str(), format_name(format));
}

void warn_bitrate_changed(const std::string& inputPath, int asked, int written) {
  diagnose(
      "sondrel: warning: '%s': %d kb/s is beyond what its codec carries at its rate; "
      "written at %d kb/s\n",
      inputPath.c_str(), asked, written);
}

void warn_adpcm_won_a_tie(const std::string& inputPath, VoxFormat rival) {
  diagnose(
      "sondrel: warning: '%s' reads as 4-bit ADPCM and as %s alike; converted as ADPCM, which "
      "wins a tie (-f %s converts it as %s)\n",
      inputPath.c_str(), format_name(rival), format_word(rival), format_name(rival));
}

void warn_format_unclear(const std::string& inputPath, const FormatGuess& guess) {
  const std::string why = guess.tooShort ? "too short to tell"
                          : guess.format
                              ? "too ambiguous to tell"
                              : std::string("it looks like ") + format_name(std::nullopt);
  diagnose("sondrel: warning: '%s': %s; converted as 4-bit ADPCM\n", inputPath.c_str(),
           why.c_str());
}

void warn_rate_contradicted(const std::string& inputPath, int heardRate, int convertedRate,
                            bool rateGiven) {
  // Without a rate the default is 8000: adding one changes it.
  const char* verb = rateGiven || heardRate == 8000 ? "give" : "add";
  diagnose("sondrel: warning: '%s' sounds recorded at %d Hz, not %d; %s %d (or -r auto)\n",
           inputPath.c_str(), heardRate, convertedRate, verb, heardRate);
}

void warn_rate_unclear(const std::string& inputPath) {
  diagnose("sondrel: warning: '%s': its rate is not heard firmly; converted at 8000 Hz\n",
           inputPath.c_str());
}

std::string print_search_failure(const PlannedFile& search) {
  if (search.failedPath == search.inputPath) {
    return print("Search '%s' is failed: %s\a\n", search.inputPath.c_str(), cause(search.error));
  } else {
    return print("Search '%s' is failed: '%s': %s\a\n", search.inputPath.c_str(),
                 search.failedPath.c_str(), cause(search.error));
  }
}

void print_usage_error(const std::string& problem) {
  diagnose("sondrel: %s\nTry 'sondrel --help'\n", problem.c_str());
}

void warn_unknown_rate(const std::string& rateArgument) {
  diagnose("sondrel: warning: rate '%s' is neither 8000 nor 6000; converting at 8000 Hz\n",
           rateArgument.c_str());
}

void warn_ignored_argument(const std::string& argument) {
  diagnose("sondrel: warning: argument '%s' is ignored (give the rate last, or use -r)\n",
           argument.c_str());
}

void warn_fewer_threads(unsigned obtained, unsigned asked) {
  const unsigned atOnce = obtained == 0 ? 1 : obtained;
  diagnose("sondrel: warning: the system gave %u of %u threads; converting %u file%s at a time\n",
           obtained, asked, atOnce, atOnce == 1 ? "" : "s");
}

void warn_about_encoded_samples(const std::string& inputPath, const ConversionResult& result) {
  if (result.clippedSamples > 0) {
    const bool one = result.clippedSamples == 1;
    const auto shown_db = [](double db) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", db);
      std::string shown = text;
      if (shown.ends_with(".0")) shown.resize(shown.size() - 2);
      if (shown == "-0") shown = "0";
      return shown;
    };
    std::string advice = "--normalize";
    if (result.levelToAvoidClippingDb) {
      // A level below what --level takes would only be refused; the peak rule is left.
      if (*result.levelToAvoidClippingDb >= kLowestLevelDb) {
        advice = "--level " + shown_db(*result.levelToAvoidClippingDb);
      }
    } else if (result.gainToAvoidClippingDb >= -kMaxGainDb) {
      // A gain beyond what --gain takes would only be refused.
      advice += " or --gain " + shown_db(result.gainToAvoidClippingDb);
    }
    diagnose("sondrel: warning: '%s': %llu sample%s clipped; %s avoids it\n", inputPath.c_str(),
             static_cast<unsigned long long>(result.clippedSamples), one ? "" : "s",
             advice.c_str());
  }
  if (result.levelKept || result.lengthKept) {
    const char* kept = !result.lengthKept  ? "its level is left as it is"
                       : !result.levelKept ? "nothing is trimmed"
                                           : "it is encoded whole at its own level";
    diagnose("sondrel: warning: '%s': no speech heard, so %s\n", inputPath.c_str(), kept);
  }
  if (result.nonFiniteSamples > 0) {
    const bool one = result.nonFiniteSamples == 1;
    diagnose(
        "sondrel: warning: '%s': %llu sample%s not a number or infinite; silence or full scale "
        "stands in %s\n",
        inputPath.c_str(), static_cast<unsigned long long>(result.nonFiniteSamples),
        one ? " was" : "s were", one ? "its place" : "their places");
  }
}

void note_case_only_matches(const CaseOnlyMatches& passedOver) {
  const bool one = passedOver.count == 1;
  diagnose("sondrel: note: %zu file%s match%s '%s' only when case is ignored (%s%s); -i takes %s\n",
           passedOver.count, one ? "" : "s", one ? "es" : "", passedOver.pattern.c_str(),
           escaped_name(passedOver.example).c_str(), one ? "" : ", …", one ? "it" : "them");
}

void note_output_folder_matches(const OutputFolderMatches& passedOver) {
  const bool one = passedOver.count == 1;
  diagnose(
      "sondrel: note: %zu file%s in the output folder '%s' match%s '%s' but %s passed over "
      "(%s%s), as -R never searches the output folder; an -o DIR outside the tree takes %s\n",
      passedOver.count, one ? "" : "s", escaped_name(passedOver.folder).c_str(), one ? "es" : "",
      passedOver.pattern.c_str(), one ? "is" : "are", escaped_name(passedOver.example).c_str(),
      one ? "" : ", …", one ? "it" : "them");
}

void note_nothing_matched(const EmptyPattern& pattern) {
  if (pattern.missingFolder.empty()) {
    diagnose("sondrel: nothing matches '%s'\n", pattern.pattern.c_str());
  } else {
    diagnose("sondrel: nothing matches '%s': no folder '%s'\n", pattern.pattern.c_str(),
             pattern.missingFolder.c_str());
  }
}

namespace {

// A pattern for the files in `folder`, as a hint: "calls" gives "calls/*.vox".
std::string files_in(const std::string& folder, std::string_view example) {
  return platform::join_path(folder, example);
}

}  // namespace

void note_folder_named(const std::string& path, std::string_view example) {
  diagnose("sondrel: '%s' is a folder; to convert the files in it, name them: '%s'\n", path.c_str(),
           files_in(path, example).c_str());
}

std::string amount_of_bytes(std::uint64_t bytes) {
  if (bytes < 1000) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  }
  constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double amount = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // 999,950 bytes would print as "1000.0 kB": the next unit takes it.
  constexpr double kRoundsToAThousand = 999.95;
  while (amount >= kRoundsToAThousand && unit + 1 < std::size(kUnits)) {
    amount /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", amount, kUnits[unit]);
  return text;
}

namespace {

// The failures named after the summary: each line as it was printed, without
// its bell, then how many more there were.
void name_failures(const RunTotals& totals) {
  // A summary line stays readable: the whole of a line of a pattern thousands
  // of characters long is above, on standard output.
  constexpr std::size_t kLongestShown = 300;
  for (std::string line : totals.failedLines) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\a')) line.pop_back();
    if (line.size() > kLongestShown) {
      line =
          line.substr(0, kLongestShown / 2) + " … " + line.substr(line.size() - kLongestShown / 2);
    }
    diagnose("sondrel: failed: %s\n", line.c_str());
  }
  if (totals.failed > totals.failedLines.size()) {
    diagnose("sondrel: failed: … and %zu more\n", totals.failed - totals.failedLines.size());
  }
}

}  // namespace

void print_summary(const RunTotals& totals, double seconds, bool dryRun) {
  if (dryRun) {
    diagnose(
        "sondrel: %zu %s: %zu to convert, %zu skipped, %zu up to date, %zu failed; dry run, "
        "nothing written\n",
        totals.files, totals.files == 1 ? "file" : "files", totals.converted, totals.skipped,
        totals.upToDate, totals.failed);
    name_failures(totals);
    return;
  }
  // Clipping is told only where it happened: encoding.
  char clipped[48] = "";
  if (totals.clipped > 0) {
    std::snprintf(clipped, sizeof clipped, " (%zu clipped)", totals.clipped);
  }
  char rates[64] = "";
  if (totals.ratesHeard) {
    std::snprintf(rates, sizeof rates, "; %zu at 8000 Hz, %zu at 6000 Hz", totals.at8000,
                  totals.at6000);
  }
  diagnose(
      "sondrel: %zu %s: %zu converted%s, %zu skipped, %zu up to date, %zu failed%s; %s in, %s "
      "out; %.1f s\n",
      totals.files, totals.files == 1 ? "file" : "files", totals.converted, clipped, totals.skipped,
      totals.upToDate, totals.failed, rates, amount_of_bytes(totals.bytesIn).c_str(),
      amount_of_bytes(totals.bytesOut).c_str(), seconds);
  name_failures(totals);
}

std::string print_bad_listed_name(const PlannedFile& listed) {
  if (listed.error == platform::kNameHoldsNul) {
    return print("Open '%s' is failed! The name holds a NUL byte; %s\a\n",
                 shown_name(listed.inputPath).c_str(), kListsNeedNul);
  }
  return print("Open '%s' is failed! %s\a\n", listed.inputPath.c_str(), cause(listed.error));
}

void print_list_needs_nul(const std::string& list) {
  print_usage_error("the first name in the list '" + list + "' holds a NUL byte; " + kListsNeedNul);
}

void print_list_failure(const std::string& list, int error, bool atOpen) {
  diagnose("sondrel: %s the list '%s' is failed: %s\n", atOpen ? "Open" : "Read", list.c_str(),
           cause(error));
}

void print_folder_with_recursion(const std::string& folder, std::string_view example) {
  print_usage_error("'" + folder +
                    "' is a folder: with -R, name the files to find below it, as in '" +
                    files_in(folder, example) + "'");
}

void print_output_folder_failure(const std::string& folder, int error) {
  diagnose("sondrel: the output folder '%s' cannot take the outputs: %s; nothing was converted\n",
           folder.c_str(), cause(error));
}

void print_standard_output_error(int error) {
  if (error != 0) {
    print_to(stderr, "sondrel: write error on standard output: %s\n", cause(error));
  } else {
    print_to(stderr, "sondrel: write error on standard output\n");
  }
}

}  // namespace sondrel
