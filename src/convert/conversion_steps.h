// The steps every conversion shares: the checks before any work, and the output's end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/atomic_output.h"
#include "convert/conversion_result.h"
#include "convert/output_policy.h"
#include "platform/platform.h"

namespace sondrel {

// What stands under an output's name, as far as replacing it goes.
struct ExistingFile {
  enum class Kind {
    conversionOutput,  // 16-bit mono at a rate a conversion writes: a new output replaces it
    empty,             // nothing there to lose
    foreign,           // anything else: a master, a recording, a file not read
  };
  Kind kind = Kind::foreign;
  std::string why;  // foreign: how it differs from a conversion output ("44100 Hz, 2 channels")
  // A conversion output not known to be whole: its file ends before its
  // header says (a run that was cut short, or a copy that was), or its header
  // says no length to hold it to (one written through a pipe). Never up to date.
  bool mayBeCutShort = false;
  // Foreign only by its rate (mono 16-bit PCM at another): that rate, else 0.
  std::uint32_t otherRate = 0;
};

// What a conversion may do about a file under its output's name when it publishes.
struct Replacing {
  bool allowed = false;  // something stood there that the output may replace
  // The file judged replaceable, as it stood: one that differs by the time the
  // output is published is judged again first. None: replaced whatever it is.
  std::optional<platform::FileStamp> judged;
  std::uint32_t outputRate = 0;  // what it is judged against, as judge_existing_file() takes it
};

// Reads the header of the file at `path` to tell which it is, for an output of
// `type`. A VOX file has no header to tell by: it is never known to be one.
ExistingFile judge_existing_file(const std::string& path, OutputType type,
                                 std::uint32_t outputRate = 0);

// What stands under the output's name decides about the file before any work:
// - its output would be the input itself: skipped (a name that is no file at
//   all fails as it would when opened);
// - a file that no conversion made stands there: the input fails, unless the
//   policy says to overwrite;
// - a conversion output its owner protected from writing: the input fails,
//   unless the policy says to overwrite;
// - with `skipIfUpToDate`, a whole conversion output that bears the input's
//   time (when dates are kept; otherwise one not older than the input): up to date.
// Nothing when the file is to be converted; then `replacing` tells whether
// something stood under the name, which the output may replace.
std::optional<ConversionResult> check_standing(const std::string& inputPath,
                                               const std::string& outputPath,
                                               const OutputPolicy& policy, OutputType type,
                                               Replacing& replacing);

// True when check_standing() would find the output up to date: two stats, and
// for WAVE and FLAC a look at the output's header.
bool output_is_up_to_date(const std::string& inputPath, const std::string& outputPath,
                          const OutputPolicy& policy, OutputType type);

// A failure when `input` is the very file standard output or standard error
// writes: reading it would read the run's own output, or a file the shell
// emptied for it, and the run would write into a recording.
std::optional<ConversionResult> refuse_standard_output_as_input(const platform::File& input,
                                                                const std::string& inputPath);

// The input as opened: the file (a named one or standard input), its size and time.
struct OpenedInput {
  platform::File file;
  // What is left to read; of standard input that is a pipe, not known.
  std::uint64_t bytes = 0;
  bool lengthKnown = true;
  // Where standard input stood when it was taken over (an ordinary file).
  std::uint64_t start = 0;
  platform::FileTime time;
};

// Opens the input without ever blocking (only an ordinary file is read) and
// takes its size and modification time. A failure to return; nothing on success.
std::optional<ConversionResult> open_input(const std::string& inputPath, OpenedInput& input);

// Takes standard input over, to be read from where it stands: only an ordinary
// file tells beforehand how much is left. A failure to return; nothing on success.
std::optional<ConversionResult> open_standard_input(const std::string& inputPath,
                                                    OpenedInput& input);

// The first folder between `trustedFolder` (the output folder the user named)
// and the output that is a link, if any: the output cannot be written there.
std::optional<std::string> link_below_output_folder(const std::string& outputPath,
                                                    const std::string& trustedFolder);

// What refuses an output before it is written: a name the file system cannot
// hold (which would fail only at the rename, after the whole file was written
// for nothing) and, in a dry run, a link below the output folder. Nothing when
// the output may be written.
std::optional<ConversionResult> refuse_output(const std::string& outputPath,
                                              const OutputPolicy& policy);

// What stands under the output's name, as far as it counts: nothing when the
// output would be reached through a link below the output folder, or is a
// link itself, which the conversion replaces rather than follows.
platform::OutputStanding standing_of_output(const std::string& inputPath,
                                            const std::string& outputPath,
                                            const std::string& trustedFolder);

// The checks that need no output file: the name fits the file system and, for
// a dry run, no link stands in the way. A result to return (`planned` for a
// dry run), or nothing when the output is to be written.
std::optional<ConversionResult> check_before_writing(const ConversionResult& planned,
                                                     const std::string& outputPath,
                                                     const OutputPolicy& policy);

// Makes the output as the policy says: standard output, or the temporary file
// of `outputPath`, with missing folders made when asked; `withoutReplacing`
// when it will be published only if nothing has its name (AtomicOutput). A
// failure to return; nothing on success.
std::optional<ConversionResult> create_output(std::optional<AtomicOutput>& output,
                                              const OutputPolicy& policy,
                                              const std::string& outputPath,
                                              bool withoutReplacing = false);

// Ends a written output: the input's time if asked, both files closed, and the
// output published under its name, replacing a file there only as `replacing`
// allows. A failure to return, with the temporary file still to be dropped;
// nothing on success.
std::optional<ConversionResult> finish_output(AtomicOutput& output, platform::File& input,
                                              const std::optional<platform::FileTime>& keepTime,
                                              const Replacing& replacing,
                                              const std::string& outputPath, OutputType type);

}  // namespace sondrel
