// Reading the command line: options, patterns and the sample rate.
#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace sondrel {

namespace {

bool is_rate_word(std::string_view argument) {
  return argument == "6" || argument == "6000" || argument == "8" || argument == "8000";
}

// "-6" is the documented way to say "not 6000": a number, not an option.
bool is_negative_number(std::string_view argument) {
  return argument.size() > 1 && argument[0] == '-' &&
         std::all_of(argument.begin() + 1, argument.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool looks_like_option(std::string_view argument) {
  // "-0" reads NUL-separated lists; no rate is spelled that way.
  return argument == "-0" ||
         (argument.size() > 1 && argument[0] == '-' && !is_negative_number(argument));
}

void set_rate_option(CommandLine& commandLine, std::string_view option, const std::string& value) {
  if (!is_rate_word(value)) {
    commandLine.usageError =
        "invalid rate '" + value + "' for '" + std::string(option) + "': use 8000 or 6000";
    return;
  }
  commandLine.rateArgument = value;
  commandLine.rateFromOption = true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Option values are plain decimals: digits, after a sign and with a point and
// more digits only where the option allows them. strtod() and strtol() take
// much more (blanks, hexadecimal, exponents, "inf", "nan"), and "0x10" passing
// as 16 dB is a typo turned into a loud file, not a feature.
bool is_plain_decimal(std::string_view text, bool withSign, bool withFraction) {
  if (withSign && !text.empty() && (text[0] == '+' || text[0] == '-')) {
    text.remove_prefix(1);
  }
  const auto integerEnd = std::find_if_not(text.begin(), text.end(), is_digit);
  if (integerEnd == text.begin()) {
    return false;
  }
  if (integerEnd == text.end()) {
    return true;
  }
  const auto fraction = integerEnd + 1;
  return withFraction && *integerEnd == '.' && fraction != text.end() &&
         std::all_of(fraction, text.end(), is_digit);
}

// Reads a value that is_plain_decimal() has let through; false when it is out
// of the type's range. from_chars() takes no '+' and, unlike strtod(), no
// locale's decimal comma.
template <typename Number>
bool read_plain_decimal(std::string_view text, Number& number) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc{} && end == text.data() + text.size();
}

void set_jobs(CommandLine& commandLine, std::string_view option, const std::string& value) {
  long jobs = 0;
  if (!is_plain_decimal(value, false, false) || !read_plain_decimal(value, jobs) || jobs < 1 ||
      jobs > kMaxJobs) {
    commandLine.usageError = "invalid number of jobs '" + value + "' for '" + std::string(option) +
                             "': use 1 to " + std::to_string(kMaxJobs);
    return;
  }
  commandLine.jobs = static_cast<unsigned>(jobs);
}

// An option that takes a value: "-o DIR", "-oDIR", "--output-dir DIR" or
// "--output-dir=DIR". Returns false when `argument` is not that option.
bool take_value(std::span<const std::string> arguments, std::size_t& i, std::string_view shortName,
                std::string_view longName, std::string_view valueHint, CommandLine& commandLine,
                const std::function<void(std::string_view, const std::string&)>& use) {
  const std::string& argument = arguments[i];
  std::string_view given;
  std::string value;
  if (argument == shortName || argument == longName) {
    if (i + 1 == arguments.size()) {
      commandLine.usageError = "option '" + argument + "' needs a value: " + std::string(valueHint);
      return true;
    }
    given = argument;
    value = arguments[++i];
  } else if (!longName.empty() && argument.size() > longName.size() &&
             argument.starts_with(longName) && argument[longName.size()] == '=') {
    given = longName;
    value = argument.substr(longName.size() + 1);
  } else if (!shortName.empty() && argument.size() > 2 && argument.starts_with(shortName) &&
             !argument.starts_with("--")) {
    given = shortName;
    value = argument.substr(2);
  } else {
    return false;
  }
  use(given, value);
  return true;
}

// Loud enough to clip anything, quiet enough to lose nothing to the 12 bits.
constexpr double kMaxGainDb = 96;

void set_gain(CommandLine& commandLine, std::string_view option, const std::string& value) {
  double gain = 0;
  if (!is_plain_decimal(value, true, true) || !read_plain_decimal(value, gain) ||
      !(gain >= -kMaxGainDb && gain <= kMaxGainDb)) {
    commandLine.usageError = "invalid gain '" + value + "' for '" + std::string(option) +
                             "': use decibels from -96 to 96, as in -6 or 3.5";
    return;
  }
  commandLine.gainDb = gain;
  commandLine.gainGiven = true;
}

// Options that belong to one direction, given with the other, would be
// silently ignored; they are errors instead.
std::string check_direction(const CommandLine& commandLine) {
  if (commandLine.encode) {
    const std::pair<bool, const char*> decodingOnly[] = {
        {commandLine.exact, "--exact"},        {commandLine.probe, "--probe"},
        {commandLine.force, "--force"},        {commandLine.resample, "--resample"},
        {commandLine.keepRate, "--keep-rate"}, {commandLine.format == "auto", "--format auto"}};
    for (const auto& [given, name] : decodingOnly) {
      if (given) return "option '" + std::string(name) + "' is for decoding, not with --encode";
    }
    return {};
  }
  const std::pair<bool, const char*> encodingOnly[] = {{commandLine.gainGiven, "--gain"},
                                                       {commandLine.normalize, "--normalize"},
                                                       {commandLine.overwrite, "--overwrite"}};
  for (const auto& [given, name] : encodingOnly) {
    if (given) return "option '" + std::string(name) + "' is for encoding: add --encode";
  }
  return {};
}

// Takes the options out; returns the positional arguments.
std::vector<std::string> read_options(std::span<const std::string> arguments,
                                      CommandLine& commandLine) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  const auto setRate = [&](std::string_view option, const std::string& value) {
    set_rate_option(commandLine, option, value);
  };
  const auto setJobs = [&](std::string_view option, const std::string& value) {
    set_jobs(commandLine, option, value);
  };
  const auto setOutputFolder = [&](std::string_view option, const std::string& value) {
    if (value.empty()) {
      commandLine.usageError = "option '" + std::string(option) + "' needs a value: a folder";
    }
    commandLine.outputFolder = value;
  };
  const auto setFormat = [&](std::string_view option, const std::string& value) {
    if (value != "adpcm" && value != "mulaw" && value != "alaw" && value != "auto") {
      commandLine.usageError = "invalid format '" + value + "' for '" + std::string(option) +
                               "': use adpcm, mulaw, alaw or auto";
    }
    commandLine.format = value;
  };
  const auto setGain = [&](std::string_view option, const std::string& value) {
    set_gain(commandLine, option, value);
  };
  const auto setList = [&](std::string_view option, const std::string& value) {
    if (value.empty()) {
      commandLine.usageError =
          "option '" + std::string(option) + "' needs a value: a file, or - for input";
    }
    commandLine.listFile = value;
  };
  for (std::size_t i = 0; i < arguments.size() && commandLine.usageError.empty(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || !looks_like_option(argument)) {
      positional.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      commandLine.showHelp = true;
    } else if (argument == "--version") {
      commandLine.showVersion = true;
    } else if (argument == "--exact") {
      commandLine.exact = true;
    } else if (argument == "--keep-extension") {
      commandLine.keepExtension = true;
    } else if (argument == "-R" || argument == "--recursive") {
      commandLine.recursive = true;
    } else if (argument == "-i" || argument == "--ignore-case") {
      commandLine.ignoreCase = true;
    } else if (argument == "-0" || argument == "--null") {
      commandLine.nullSeparated = true;
    } else if (argument == "-u" || argument == "--update") {
      commandLine.update = true;
    } else if (argument == "-n" || argument == "--dry-run") {
      commandLine.dryRun = true;
    } else if (argument == "--no-keep-date") {
      commandLine.keepDate = false;
    } else if (argument == "-q" || argument == "--quiet") {
      commandLine.quiet = true;
    } else if (argument == "--force") {
      commandLine.force = true;
    } else if (argument == "--probe") {
      commandLine.probe = true;
    } else if (argument == "--resample") {
      commandLine.resample = true;
    } else if (argument == "--keep-rate") {
      commandLine.keepRate = true;
    } else if (argument == "-e" || argument == "--encode") {
      commandLine.encode = true;
    } else if (argument == "--normalize") {
      commandLine.normalize = true;
    } else if (argument == "--overwrite") {
      commandLine.overwrite = true;
    } else if (take_value(arguments, i, "-r", "--rate", "8000 or 6000", commandLine, setRate) ||
               take_value(arguments, i, "-j", "--jobs", "a number of files", commandLine,
                          setJobs) ||
               take_value(arguments, i, "-o", "--output-dir", "a folder", commandLine,
                          setOutputFolder) ||
               take_value(arguments, i, "", "--files-from", "a file, or - for input", commandLine,
                          setList) ||
               take_value(arguments, i, "-f", "--format", "adpcm, mulaw, alaw or auto", commandLine,
                          setFormat) ||
               take_value(arguments, i, "", "--gain", "decibels, as in -6 or 3.5", commandLine,
                          setGain)) {
      continue;
    } else {
      commandLine.usageError = "unknown option '" + argument + "' (for a file of that name: './" +
                               argument + "' or '-- " + argument + "')";
    }
  }
  if (commandLine.usageError.empty() && commandLine.nullSeparated && !commandLine.listFile &&
      !commandLine.probe) {
    commandLine.usageError =
        "option '-0' reads the list of --files-from, or ends --probe's records";
  }
  if (commandLine.usageError.empty()) {
    commandLine.usageError = check_direction(commandLine);
  }
  if (commandLine.usageError.empty() && commandLine.keepRate && commandLine.resample) {
    commandLine.usageError =
        "options '--keep-rate' and '--resample' exclude each other: keep the recording's rate, "
        "or resample it to 8000 Hz";
  }
  return positional;
}

}  // namespace

namespace {

// A name that only a file could be: a wildcard or a folder in it.
bool plainly_a_name(std::string_view argument) {
  return argument.find_first_of("*?[") != std::string_view::npos ||
         argument.find_first_of(platform::path_separators()) != std::string_view::npos;
}

bool ends_with_wav(std::string_view argument) {
  if (argument.size() < 4) return false;
  std::string extension(argument.substr(argument.size() - 4));
  std::transform(
      extension.begin(), extension.end(), extension.begin(),
      [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
  return extension == ".wav";
}

constexpr const char* kOutputsAreNamed =
    "sondrel names each output after its input (in.vox gives in.wav); -o DIR puts outputs in a "
    "folder";

}  // namespace

CommandLine parse_command_line(std::span<const std::string> arguments,
                               const ExistsPredicate& exists) {
  CommandLine commandLine;
  std::vector<std::string> positional = read_options(arguments, commandLine);
  if (!commandLine.usageError.empty()) {
    CommandLine wrong;
    wrong.usageError = std::move(commandLine.usageError);
    return wrong;
  }
  // "-o out.wav" names a file the user wants, not a folder to make.
  if (commandLine.outputFolder && ends_with_wav(*commandLine.outputFolder) &&
      !exists(*commandLine.outputFolder)) {
    CommandLine wrong;
    wrong.usageError = kOutputsAreNamed;
    return wrong;
  }
  if (positional.empty()) {
    return commandLine;
  }

  if (commandLine.rateFromOption) {
    commandLine.patterns = std::move(positional);
  } else if (commandLine.listFile && is_rate_word(positional.back())) {
    commandLine.rateArgument = positional.back();
    positional.pop_back();
    commandLine.patterns = std::move(positional);
  } else if (commandLine.listFile) {
    commandLine.patterns = std::move(positional);
  } else if (positional.size() >= 2 && is_rate_word(positional.back())) {
    commandLine.rateArgument = positional.back();
    positional.pop_back();
    commandLine.patterns = std::move(positional);
  } else if (positional.size() >= 2 && (exists(positional[1]) || plainly_a_name(positional[1]))) {
    commandLine.patterns = std::move(positional);
  } else if (positional.size() >= 2 && !commandLine.encode && ends_with_wav(positional[1])) {
    // "sondrel in.vox out.wav": the habit of tools that name their output.
    CommandLine wrong;
    wrong.usageError = kOutputsAreNamed;
    return wrong;
  } else {
    commandLine.patterns.push_back(positional[0]);
    if (positional.size() >= 2) {
      commandLine.rateArgument = positional[1];
    }
    commandLine.ignoredArguments.assign(
        positional.begin() + std::min<std::ptrdiff_t>(2, std::ssize(positional)), positional.end());
  }
  return commandLine;
}

bool reads_as_6000(const std::string& rateArgument) {
  const long rate = std::strtol(rateArgument.c_str(), nullptr, 10);
  return rate == 6 || rate == 6000;
}

bool reads_as_known_rate(const std::string& rateArgument) {
  const long rate = std::strtol(rateArgument.c_str(), nullptr, 10);
  return rate == 6 || rate == 6000 || rate == 8 || rate == 8000;
}

std::string output_path_for(std::string_view inputPath, OutputNaming naming,
                            std::string_view extension) {
  if (naming == OutputNaming::keepExtension) {
    return std::string(inputPath) + std::string(extension);
  }
  const std::size_t separator = inputPath.find_last_of(platform::path_separators());
  const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  const std::size_t dot = inputPath.rfind('.');
  const std::size_t baseEnd =
      dot != std::string_view::npos && dot >= nameStart ? dot : inputPath.size();
  std::string outputPath(inputPath.substr(0, baseEnd));
  outputPath += extension;
  return outputPath;
}

}  // namespace sondrel
