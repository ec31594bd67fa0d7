// Reading the command line: options, patterns and the sample rate.
#include "cli/command_line.h"

#include <cstdlib>

#include "platform/platform.h"

namespace sondrel {

CommandLine parse_command_line(std::span<const std::string> arguments,
                               const ExistsPredicate& exists) {
  CommandLine commandLine;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (argument == "-h" || argument == "--help")) {
      commandLine.showHelp = true;
    } else if (!optionsEnded && argument == "--version") {
      commandLine.showVersion = true;
    } else if (!optionsEnded && argument == "--exact") {
      commandLine.exact = true;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.empty()) {
    return commandLine;
  }
  std::size_t patternCount = 1;
  if (positional.size() >= 2 && exists(positional[1])) {
    commandLine.patternsAreNames = true;
    while (patternCount < positional.size() && exists(positional[patternCount])) {
      ++patternCount;
    }
  }
  commandLine.patterns.assign(positional.begin(),
                              positional.begin() + static_cast<std::ptrdiff_t>(patternCount));
  if (patternCount < positional.size()) {
    commandLine.rateArgument = positional[patternCount];
  }
  return commandLine;
}

bool reads_as_6000(const std::string& rateArgument) {
  const long rate = std::strtol(rateArgument.c_str(), nullptr, 10);
  return rate == 6 || rate == 6000;
}

std::string output_path_for(std::string_view inputPath) {
  const std::size_t separator = inputPath.find_last_of(platform::path_separators());
  const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  const std::size_t dot = inputPath.rfind('.');
  const std::size_t baseEnd =
      dot != std::string_view::npos && dot >= nameStart ? dot : inputPath.size();
  std::string outputPath(inputPath.substr(0, baseEnd));
  outputPath += ".wav";
  return outputPath;
}

}  // namespace sondrel
