// The options sondrel takes, in one table: the parser walks it, and --help and
// the bash completion are written from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sondrel {

enum class Option {
  rate,
  outputDir,
  recursive,
  ignoreCase,
  filesFrom,
  null,
  update,
  dryRun,
  jobs,
  quiet,
  format,
  probe,
  force,
  noKeepDate,
  keepExtension,
  exact,
  resample,
  keepRate,
  toStdout,
  outputType,
  outputRate,
  bitrate,
  encode,
  gain,
  normalize,
  level,
  trim,
  effort,
  decoder,
  overwrite,
  help,
  version,
  endOfOptions,
};

// Which way of working an option belongs to: given with the other, it would be
// ignored in silence, so it is an error instead.
enum class Direction { both, decoding, encoding };

struct OptionInfo {
  Option option;
  std::string_view shortName;  // "-r", or empty
  std::string_view longName;   // "--rate"
  std::string_view value;      // its value as --help names it ("N"); empty: a switch
  std::string_view valueHint;  // what a missing value should have been
  Direction direction;
  std::string_view help;  // --help's lines, '\n' between them
  // What the completion offers for the value: words, or <folder>, <file> or
  // <jobs> (1 to the number of processors).
  std::string_view completion;
};

// In the order --help lists them.
std::span<const OptionInfo> option_table();

const OptionInfo& info_of(Option option);

// "-r, --rate N" or "--probe": how --help and the man page head an option.
std::string option_heading(const OptionInfo& info);

// The Options: block of --help.
std::string options_help();

// A bash completion script for every option and the values they take.
std::string bash_completion();

}  // namespace sondrel
