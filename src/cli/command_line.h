// Reading the command line: options, patterns and the sample rate.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sondrel {

struct CommandLine {
  bool showHelp = false;
  bool showVersion = false;
  bool exact = false;  // no DC-blocking filter: the standard decoder's output bit for bit
  std::vector<std::string> patterns;        // empty: no file was named
  std::optional<std::string> rateArgument;  // as typed, read by reads_as_6000()
  // True when the patterns came already expanded by a shell, one name each.
  bool patternsAreNames = false;
};

using ExistsPredicate = std::function<bool(const std::string&)>;

// Options may stand anywhere and "--" ends them; they are taken out before the
// positional arguments are read. When the second positional argument names an
// existing entry, the shell has expanded a pattern: every argument up to the first
// that names nothing is a name of its own, and that one is the rate. Otherwise the
// first is the pattern and the second the rate. Anything further is ignored.
CommandLine parse_command_line(std::span<const std::string> arguments,
                               const ExistsPredicate& exists);

// The rate is read as strtol() reads a decimal number: leading white space, one
// sign, digits up to the first non-digit, 0 without digits. 6 and 6000 mean 6000 Hz.
bool reads_as_6000(const std::string& rateArgument);

// The found name with its extension, from the last '.' of the name on, replaced by
// ".wav"; the directory part is kept, so the output lands beside its input.
std::string output_path_for(std::string_view inputPath);

}  // namespace sondrel
