// Fuzzes argument handling: option removal, the pattern and rate split, rate reading, output naming.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_option(const std::string& argument) {
  return argument == "-h" || argument == "--help" || argument == "--version" ||
         argument == "--exact" || argument == "--";
}

}  // namespace

// Arguments are separated by NUL bytes; an argument "exists" when its length is odd.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  const auto exists = [](const std::string& path) { return path.size() % 2 == 1; };
  const sondrel::CommandLine parsed = sondrel::parse_command_line(arguments, exists);

  // The positional arguments, as the rules take them: options out until "--".
  std::vector<std::string> positional;
  bool ended = false;
  for (const std::string& argument : arguments) {
    if (!ended && is_option(argument)) {
      ended = argument == "--";
    } else {
      positional.push_back(argument);
    }
  }
  require(parsed.patterns.size() <= positional.size());
  require(parsed.patterns.empty() == positional.empty());
  for (std::size_t i = 0; i < parsed.patterns.size(); ++i) {
    require(parsed.patterns[i] == positional[i]);
    if (i > 0) require(exists(parsed.patterns[i]));
  }
  if (parsed.patterns.size() < positional.size()) {
    require(parsed.rateArgument == positional[parsed.patterns.size()]);
    if (parsed.patterns.size() > 1) require(!exists(*parsed.rateArgument));
  } else {
    require(!parsed.rateArgument.has_value());
  }

  for (const std::string& argument : arguments) {
    // Leading white space and trailing junk do not change how a rate reads.
    const bool reads6000 = sondrel::reads_as_6000(argument);
    require(sondrel::reads_as_6000(" \t" + argument) == reads6000);
    const std::string output = sondrel::output_path_for(argument);
    require(output.size() >= 4 && output.compare(output.size() - 4, 4, ".wav") == 0);
    const std::size_t slash = argument.rfind('/');
    if (slash != std::string::npos) require(output.compare(0, slash + 1, argument, 0, slash + 1) == 0);
  }
  return 0;
}
