// Every line sondrel prints: file lines on standard output, notes and errors on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_plan.h"
#include "convert/conversion_result.h"

namespace sondrel {

// From now on the lines of files go to standard error: standard output holds
// the output itself.
void send_file_lines_to_standard_error();
// Standard error is a recording of the run: nothing more is written there.
// Diagnostics go to standard output instead, or nowhere when it carries an output.
void keep_away_from_standard_error();
// From now on each file line ends with NUL instead of a line end (--probe -0).
void end_file_lines_with_nul();

// What the run does: decoding VOX into WAVE, or with `encoding` the other way.
void print_banner(bool encoding = false);
void print_usage();
void print_help();
void print_version();
void print_rate_6000();

// The lines of one file, on standard output. Those that can tell of a failure
// return the line they printed, for the summary.
void print_progress(const std::string& inputPath, const std::string& outputPath);
std::string print_result(const std::string& inputPath, const ConversionResult& result);
std::string print_collision(const PlannedFile& file);
// One line of --probe: name, format, confidence, seconds, a note and the rate
// the content sounds recorded at with its confidence ("8000 0.97"), or "?"
// when unsure, tab-separated.
// The name is escaped as `ls -b` does (\t, \n, \\, other control bytes in
// octal) so that each record is one line, unless records end with NUL.
void print_probe(const std::string& inputPath, const ConversionResult& result, int recordingRate,
                 bool endWithNul = false);
// A name as --probe shows it on a line of its own.
std::string escaped_name(std::string_view name);
// The format a file seems to hold, when it differs from what it is converted as.
void warn_not_adpcm(const std::string& inputPath, const FormatGuess& guess);
// Given no format, a file whose ADPCM reading was noise and which plainly held
// another format was converted as that.
void note_converted_as_other(const std::string& inputPath, VoxFormat format);
// --bitrate beyond what MP3 or Opus carries at a file's rate: the one written.
void warn_bitrate_changed(const std::string& inputPath, int asked, int written);
// Given no format, a file that reads as ADPCM and as `rival` alike was converted as ADPCM.
void warn_adpcm_won_a_tie(const std::string& inputPath, VoxFormat rival);
void warn_format_unclear(const std::string& inputPath, const FormatGuess& guess);
// The content plainly sounds recorded at `heardRate`, not at the rate it was
// converted at; `rateGiven`: the user named that rate (else it was the default).
void warn_rate_contradicted(const std::string& inputPath, int heardRate, int convertedRate,
                            bool rateGiven);
// -r auto could not tell the file's rate.
void warn_rate_unclear(const std::string& inputPath);
std::string print_search_failure(const PlannedFile& search);
// A listed name that no file can have: it holds a NUL byte, or is too long.
std::string print_bad_listed_name(const PlannedFile& listed);

// Usage errors, warnings, notes and the summary, on standard error.
void print_usage_error(const std::string& problem);
void warn_unknown_rate(const std::string& rateArgument);
void warn_ignored_argument(const std::string& argument);
// The system gave fewer threads than files were to be converted at once.
void warn_fewer_threads(unsigned obtained, unsigned asked);
void note_nothing_matched(const EmptyPattern& pattern);
void note_case_only_matches(const CaseOnlyMatches& passedOver);
void note_output_folder_matches(const OutputFolderMatches& passedOver);
// Samples an encoding clipped or found not finite.
void warn_about_encoded_samples(const std::string& inputPath, const ConversionResult& result);
// `example` is the pattern of the files the run takes: "*.vox", or "*.wav" when encoding.
void note_folder_named(const std::string& path, std::string_view example);
// What a batch did, for the summary at its end.
struct RunTotals {
  std::size_t files = 0;
  std::size_t converted = 0;
  std::size_t skipped = 0;  // named like their own output
  std::size_t upToDate = 0;
  std::size_t failed = 0;
  std::size_t clipped = 0;  // encoded files, among those converted, that clipped
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  // The lines of the first failures, as printed: the summary names them again
  // on standard error, for a log of standard error alone.
  std::vector<std::string> failedLines;
  // -r auto: files converted at each rate, said in the summary.
  bool ratesHeard = false;
  std::size_t at8000 = 0;
  std::size_t at6000 = 0;
};
// How many failures the summary names; it counts the others.
inline constexpr std::size_t kFailuresNamed = 10;
void print_summary(const RunTotals& totals, double seconds, bool dryRun);
// A number of bytes as the summary shows it: "999 bytes", "1.0 kB", "1.0 MB".
std::string amount_of_bytes(std::uint64_t bytes);
void print_list_failure(const std::string& list, int error, bool atOpen);
// The list's first name held a NUL byte: it was written by find -print0.
void print_list_needs_nul(const std::string& list);
// The output folder the user named cannot be made, or written in.
void print_output_folder_failure(const std::string& folder, int error);
void print_folder_with_recursion(const std::string& folder, std::string_view example);
void print_standard_output_error(int error);

}  // namespace sondrel
