// Fuzzes argument handling: option removal, the pattern and rate split, rate reading, output
// naming.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../test_support.h"
#include "cli/command_line.h"

namespace {

using sondrel::testing::require;

bool is_rate_word(const std::string& argument) {
  return argument == "6" || argument == "6000" || argument == "8" || argument == "8000";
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

  if (!parsed.usageError.empty()) {
    // Nothing runs after a usage error.
    require(parsed.patterns.empty() && !parsed.rateArgument && parsed.ignoredArguments.empty());
  } else {
    const bool positionalRate = parsed.rateArgument && !parsed.rateFromOption;
    require(parsed.patterns.size() + parsed.ignoredArguments.size() + (positionalRate ? 1 : 0) <=
            arguments.size());
    for (const std::string& pattern : parsed.patterns) {
      require(std::find(arguments.begin(), arguments.end(), pattern) != arguments.end());
    }
    // "-r auto" leaves no rate word behind: each file's rate is heard instead.
    if (parsed.rateFromContent) require(parsed.rateFromOption && !parsed.rateArgument);
    if (parsed.rateFromOption && !parsed.rateFromContent)
      require(parsed.rateArgument && is_rate_word(*parsed.rateArgument));
    // A list of several names takes a rate only when it is one, exactly.
    if (parsed.patterns.size() > 1 && positionalRate) require(is_rate_word(*parsed.rateArgument));
    // Only the classic form, one pattern then the rate, ignores what follows.
    if (!parsed.ignoredArguments.empty()) require(parsed.patterns.size() == 1 && positionalRate);
  }

  for (const std::string& argument : arguments) {
    // Leading white space and trailing junk do not change how a rate reads.
    const bool reads6000 = sondrel::reads_as_6000(argument);
    require(sondrel::reads_as_6000(" \t" + argument) == reads6000);
    const std::string output = sondrel::output_path_for(argument);
    require(output.size() >= 4 && output.compare(output.size() - 4, 4, ".wav") == 0);
    const std::size_t slash = argument.rfind('/');
    if (slash != std::string::npos)
      require(output.compare(0, slash + 1, argument, 0, slash + 1) == 0);
  }
  return 0;
}
