// Reading the command line: options, patterns and the sample rate.
#include "cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "audio/encoded_writer.h"
#include "cli/option_table.h"
#include "platform/platform.h"

namespace sondrel {

namespace {

// The rates --output-rate takes: from the telephone's own up to that of video.
constexpr std::uint32_t kLowestOutputRate = 8000;
constexpr std::uint32_t kHighestOutputRate = 48000;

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
  if (value == "auto") {
    commandLine.rateArgument.reset();
    commandLine.rateFromContent = true;
    commandLine.rateFromOption = true;
    return;
  }
  if (!is_rate_word(value)) {
    commandLine.usageError =
        "invalid rate '" + value + "' for '" + std::string(option) + "': use 8000, 6000 or auto";
    return;
  }
  commandLine.rateArgument = value;
  commandLine.rateFromContent = false;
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

// Loud enough to clip anything, quiet enough to lose nothing to the 12 bits.

void set_gain(CommandLine& commandLine, std::string_view option, const std::string& value) {
  double gain = 0;
  if (!is_plain_decimal(value, true, true) || !read_plain_decimal(value, gain) ||
      !(gain >= -kMaxGainDb && gain <= kMaxGainDb)) {
    commandLine.usageError = "invalid gain '" + value + "' for '" + std::string(option) +
                             "': use decibels from -96 to 96, as in -6 or 3.5";
    return;
  }
  commandLine.gainDb = gain;
}

void set_level(CommandLine& commandLine, std::string_view option, const std::string& value) {
  double level = 0;
  if (!is_plain_decimal(value, true, true) || !read_plain_decimal(value, level) ||
      !(level >= kLowestLevelDb && level <= kHighestLevelDb)) {
    commandLine.usageError = "invalid level '" + value + "' for '" + std::string(option) +
                             "': use dBov from -60 to 0, as in -26";
    return;
  }
  commandLine.levelDb = level;
}

// --level sets the level itself: another rule for it beside it is a mistake.
std::string check_level(const CommandLine& commandLine, std::span<const Option> given) {
  if (!commandLine.levelDb) return {};
  if (commandLine.normalize) {
    return "options '--level' and '--normalize' exclude each other: level the speech, or the "
           "peak";
  }
  if (std::find(given.begin(), given.end(), Option::gain) != given.end()) {
    std::string problem =
        "options '--level' and '--gain' both set the level: give the level wanted";
    const double sum = *commandLine.levelDb + commandLine.gainDb;
    if (sum >= kLowestLevelDb && sum <= kHighestLevelDb) {
      char level[32];
      std::snprintf(level, sizeof level, "%.1f", sum);
      std::string shown = level;
      if (shown.ends_with(".0")) shown.resize(shown.size() - 2);
      if (shown == "-0") shown = "0";
      problem += ", as in --level " + shown;
    }
    return problem;
  }
  return {};
}

// Options that belong to one direction, given with the other, would be
// silently ignored; they are errors instead.
std::string check_direction(const CommandLine& commandLine, std::span<const Option> given) {
  const auto wrongWay = [&](Option option) -> std::string {
    const OptionInfo& info = info_of(option);
    if (commandLine.encode && info.direction == Direction::decoding) {
      return "option '" + std::string(info.longName) + "' is for decoding, not with --encode";
    }
    if (!commandLine.encode && info.direction == Direction::encoding) {
      return "option '" + std::string(info.longName) + "' is for encoding: add --encode";
    }
    return {};
  };
  // When several are given the wrong way, the one named is the first of these
  // that was given, then the first given.
  constexpr Option kNamedFirst[] = {Option::exact,     Option::probe,    Option::force,
                                    Option::resample,  Option::keepRate, Option::gain,
                                    Option::normalize, Option::level,    Option::trim,
                                    Option::overwrite, Option::effort,   Option::decoder};
  for (const Option option : kNamedFirst) {
    if (std::find(given.begin(), given.end(), option) == given.end()) continue;
    if (std::string problem = wrongWay(option); !problem.empty()) return problem;
  }
  for (const Option option : given) {
    if (std::string problem = wrongWay(option); !problem.empty()) return problem;
  }
  if (commandLine.encode && commandLine.format) {
    for (const auto& [choice, name] :
         {std::pair{FormatChoice::judgeEach, "auto"}, std::pair{FormatChoice::pcm8, "pcm8"},
          std::pair{FormatChoice::pcm16, "pcm16"},
          std::pair{FormatChoice::adpcmLowFirst, "adpcm-swapped"}}) {
      if (*commandLine.format == choice) {
        return std::string("option '--format ") + name + "' is for decoding, not with --encode";
      }
    }
  }
  return {};
}

void set_effort(CommandLine& commandLine, std::string_view option, const std::string& value) {
  int effort = 0;
  if (!is_plain_decimal(value, false, false) || !read_plain_decimal(value, effort) ||
      effort > kMaxEffort) {
    commandLine.usageError =
        "invalid effort '" + value + "' for '" + std::string(option) + "': use 0, 1, 2 or 3";
    return;
  }
  commandLine.effort = effort;
}

void set_decoder(CommandLine& commandLine, std::string_view option, const std::string& value) {
  if (value == "standard") {
    commandLine.decoder = DecoderTarget::standard;
  } else if (value == "multiplication") {
    commandLine.decoder = DecoderTarget::multiplication;
  } else if (value == "both") {
    commandLine.decoder = DecoderTarget::both;
  } else {
    commandLine.usageError = "invalid decoder '" + value + "' for '" + std::string(option) +
                             "': use standard, multiplication or both";
  }
}

void set_output_type(CommandLine& commandLine, const std::string& option,
                     const std::string& value) {
  constexpr std::pair<std::string_view, OutputType> kTypes[] = {{"wav", OutputType::wave},
                                                                {"flac", OutputType::flac},
                                                                {"mp3", OutputType::mp3},
                                                                {"opus", OutputType::opus}};
  for (const auto& [name, type] : kTypes) {
    if (value == name) {
      commandLine.outputTo = type;
      return;
    }
  }
  commandLine.usageError = "invalid type '" + value + "' for '" + option + "': use " +
                           std::string(info_of(Option::outputType).valueHint);
}

void set_output_rate(CommandLine& commandLine, const std::string& option,
                     const std::string& value) {
  std::uint32_t rate = 0;
  if (!is_plain_decimal(value, false, false) || !read_plain_decimal(value, rate) ||
      rate < kLowestOutputRate || rate > kHighestOutputRate) {
    commandLine.usageError = "invalid rate '" + value + "' for '" + option +
                             "': use a whole number of hertz from 8000 to 48000, as in 16000";
    return;
  }
  commandLine.outputRate = rate;
}

void set_bitrate(CommandLine& commandLine, const std::string& option, const std::string& value) {
  int kbps = 0;
  if (!is_plain_decimal(value, false, false) || !read_plain_decimal(value, kbps) || kbps == 0) {
    commandLine.usageError =
        "invalid bit rate '" + value + "' for '" + option + "': use kilobits per second, as in 32";
    return;
  }
  commandLine.bitrate = kbps;
}

// What --to, --output-rate and --bitrate ask that the others make impossible.
std::string check_lossy_output(const CommandLine& commandLine) {
  const bool mp3 = commandLine.outputTo == OutputType::mp3;
  const bool lossy = mp3 || commandLine.outputTo == OutputType::opus;
  const StreamCodec codec = mp3 ? StreamCodec::mp3 : StreamCodec::opus;
  const std::string name(codec_name(codec));
  if (commandLine.bitrate && !lossy) {
    return "option '--bitrate' is for MP3 and Opus outputs: add --to mp3 or --to opus";
  }
  if (!lossy) return {};
  const auto rate = static_cast<int>(commandLine.outputRate.value_or(8000));
  if (!codec_takes_rate(codec, rate)) {
    return "option '--output-rate " + std::to_string(rate) + "' is no rate " + name +
           " carries: use " +
           (mp3 ? "8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000"
                : "8000, 12000, 16000, 24000 or 48000");
  }
  const BitrateRange range = mp3 ? mp3_bitrate_range(rate) : kOpusBitrates;
  if (commandLine.bitrate &&
      (*commandLine.bitrate < range.lowest || *commandLine.bitrate > range.highest)) {
    return "invalid bit rate '" + std::to_string(*commandLine.bitrate) +
           "' for '--bitrate': " + name + " at " + std::to_string(rate) + " Hz takes " +
           std::to_string(range.lowest) + " to " + std::to_string(range.highest) + " kb/s";
  }
  return {};
}

// What the ADPCM encoder's options ask that the rest makes impossible.
std::string check_search(const CommandLine& commandLine) {
  const bool searchAsked = commandLine.effort || commandLine.decoder;
  if (searchAsked && commandLine.format && *commandLine.format != FormatChoice::adpcm) {
    return std::string("option '") + (commandLine.effort ? "--effort" : "--decoder") +
           "' is for ADPCM: G.711 takes each sample's nearest code, which nothing beats";
  }
  if (commandLine.effort == 0 && commandLine.decoder == DecoderTarget::both) {
    return "option '--effort 0' chooses each code for one decoder: use --effort 1 or more for "
           "--decoder both";
  }
  return {};
}

std::optional<FormatChoice> format_named(std::string_view name) {
  if (name == "adpcm") return FormatChoice::adpcm;
  if (name == "mulaw") return FormatChoice::mulaw;
  if (name == "alaw") return FormatChoice::alaw;
  if (name == "pcm8") return FormatChoice::pcm8;
  if (name == "pcm16") return FormatChoice::pcm16;
  if (name == "adpcm-swapped") return FormatChoice::adpcmLowFirst;
  if (name == "auto") return FormatChoice::judgeEach;
  return std::nullopt;
}

// The switches that turn one field on.
constexpr std::pair<Option, bool CommandLine::*> kSwitches[] = {
    {Option::recursive, &CommandLine::recursive},
    {Option::ignoreCase, &CommandLine::ignoreCase},
    {Option::null, &CommandLine::nullSeparated},
    {Option::update, &CommandLine::update},
    {Option::dryRun, &CommandLine::dryRun},
    {Option::quiet, &CommandLine::quiet},
    {Option::probe, &CommandLine::probe},
    {Option::force, &CommandLine::force},
    {Option::keepExtension, &CommandLine::keepExtension},
    {Option::exact, &CommandLine::exact},
    {Option::resample, &CommandLine::resample},
    {Option::keepRate, &CommandLine::keepRate},
    {Option::toStdout, &CommandLine::toStandardOutput},
    {Option::encode, &CommandLine::encode},
    {Option::normalize, &CommandLine::normalize},
    {Option::trim, &CommandLine::trim},
    {Option::overwrite, &CommandLine::overwrite},
    {Option::help, &CommandLine::showHelp},
    {Option::version, &CommandLine::showVersion},
};

// Sets what `option`, given as `given` with `value` (empty for a switch), asks
// for; a wrong value becomes the usage error.
void apply(CommandLine& commandLine, Option option, std::string_view given,
           const std::string& value) {
  for (const auto& [which, field] : kSwitches) {
    if (which == option) {
      commandLine.*field = true;
      return;
    }
  }
  const std::string named(given);
  switch (option) {
    case Option::rate:
      set_rate_option(commandLine, given, value);
      break;
    case Option::jobs:
      set_jobs(commandLine, given, value);
      break;
    case Option::gain:
      set_gain(commandLine, given, value);
      break;
    case Option::level:
      set_level(commandLine, given, value);
      break;
    case Option::effort:
      set_effort(commandLine, given, value);
      break;
    case Option::decoder:
      set_decoder(commandLine, given, value);
      break;
    case Option::outputDir:
    case Option::filesFrom:
      // An empty name is no folder and no list: as if no value were given.
      if (value.empty()) {
        commandLine.usageError =
            "option '" + named + "' needs a value: " + std::string(info_of(option).valueHint);
      }
      (option == Option::outputDir ? commandLine.outputFolder : commandLine.listFile) = value;
      break;
    case Option::format:
      commandLine.format = format_named(value);
      if (!commandLine.format) {
        commandLine.usageError = "invalid format '" + value + "' for '" + named + "': use " +
                                 std::string(info_of(option).valueHint);
      }
      break;
    case Option::noKeepDate:
      commandLine.keepDate = false;
      break;
    case Option::outputType:
      set_output_type(commandLine, named, value);
      break;
    case Option::outputRate:
      set_output_rate(commandLine, named, value);
      break;
    case Option::bitrate:
      set_bitrate(commandLine, named, value);
      break;
    default:  // the switches above, and "--", which the caller handles
      break;
  }
}

// An option found in the arguments: its entry, the name it was given by, and
// its value.
struct FoundOption {
  const OptionInfo* info = nullptr;
  std::string_view given;
  std::string value;
  bool valueMissing = false;
};

// Finds the option `arguments[i]` names, taking its value from it or from the
// next argument: "-o DIR", "-oDIR", "--output-dir DIR" or "--output-dir=DIR".
FoundOption find_option(std::span<const std::string> arguments, std::size_t& i) {
  const std::string& argument = arguments[i];
  FoundOption found;
  for (const OptionInfo& info : option_table()) {
    if (argument != info.shortName && argument != info.longName) continue;
    found.info = &info;
    found.given = argument == info.shortName ? info.shortName : info.longName;
    if (!info.value.empty()) {
      found.valueMissing = i + 1 == arguments.size();
      if (!found.valueMissing) found.value = arguments[++i];
    }
    return found;
  }
  for (const OptionInfo& info : option_table()) {
    if (info.value.empty()) continue;
    if (argument.size() > info.longName.size() && argument.starts_with(info.longName) &&
        argument[info.longName.size()] == '=') {
      return {&info, info.longName, argument.substr(info.longName.size() + 1)};
    }
    if (!info.shortName.empty() && argument.size() > 2 && argument.starts_with(info.shortName) &&
        !argument.starts_with("--")) {
      return {&info, info.shortName, argument.substr(2)};
    }
  }
  return found;
}

// Takes the options out, noting in `given` which were given; returns the
// positional arguments.
std::vector<std::string> read_options(std::span<const std::string> arguments,
                                      CommandLine& commandLine, std::vector<Option>& given) {
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size() && commandLine.usageError.empty(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || !looks_like_option(argument)) {
      positional.push_back(argument);
      continue;
    }
    const FoundOption found = find_option(arguments, i);
    if (found.info == nullptr) {
      commandLine.usageError = "unknown option '" + argument + "' (for a file of that name: './" +
                               argument + "' or '-- " + argument + "')";
    } else if (found.valueMissing) {
      commandLine.usageError =
          "option '" + argument + "' needs a value: " + std::string(found.info->valueHint);
    } else {
      optionsEnded = found.info->option == Option::endOfOptions;
      given.push_back(found.info->option);
      apply(commandLine, found.info->option, found.given, found.value);
    }
  }
  return positional;
}

// A name that only a file could be: a wildcard or a folder in it.
bool plainly_a_name(std::string_view argument) {
  return argument.find_first_of("*?[") != std::string_view::npos ||
         argument.find_first_of(platform::path_separators()) != std::string_view::npos;
}

// Whether `argument` ends with `extension` (".wav"), in any case.
bool ends_with_extension(std::string_view argument, std::string_view extension) {
  if (argument.size() < extension.size()) return false;
  std::string ending(argument.substr(argument.size() - extension.size()));
  std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char character) {
    return static_cast<char>(std::tolower(character));
  });
  return ending == extension;
}

bool ends_with_wav(std::string_view argument) { return ends_with_extension(argument, ".wav"); }

// "sondrel 6000 in.vox": the rate typed first, where only names go.
std::string rate_goes_last(const std::vector<std::string>& positional) {
  std::string example = "sondrel";
  for (std::size_t i = 1; i < positional.size(); ++i) example += " " + positional[i];
  return "the rate goes last: " + example + " " + positional.front();
}

// "sondrel in.vox out.wav": the habit of tools that name their output.
std::string outputs_are_named(const CommandLine& commandLine) {
  return std::string("sondrel names each output after its input (") +
         (commandLine.encode ? "in.wav" : "in.vox") + " gives in" +
         std::string(output_extension(output_type(commandLine))) +
         "); -o DIR puts outputs in a folder";
}

// Sorts the arguments that are not options into names, patterns and the rate,
// by the rules above parse_command_line().
// Returns what is wrong with them, for check_options() to weigh against the rest.
std::string take_positional(CommandLine& commandLine, std::vector<std::string> positional,
                            const ExistsPredicate& exists) {
  if (positional.empty()) {
    return {};
  }
  if (std::count(positional.begin(), positional.end(), "-") > 1) {
    return "'-' (standard input) can be named only once";
  }
  if (positional.size() >= 2 && !commandLine.rateFromOption && is_rate_word(positional.front()) &&
      !exists(positional.front())) {
    return rate_goes_last(positional);
  }
  // A second argument that is a file, or is named like one, makes every argument a name.
  const auto names_a_file = [&](const std::string& argument) {
    return exists(argument) || plainly_a_name(argument) || ends_with_extension(argument, ".vox") ||
           (commandLine.encode && ends_with_extension(argument, ".wav"));
  };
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
  } else if (positional.size() >= 2 && !exists(positional[1]) &&
             !platform::has_wildcards(positional[1]) &&
             ends_with_extension(positional[1], output_extension(output_type(commandLine)))) {
    // A pattern ('c/*.wav') is never an output's name, whatever it ends with.
    return outputs_are_named(commandLine);
  } else if (positional.size() >= 2 && names_a_file(positional[1])) {
    commandLine.patterns = std::move(positional);
  } else {
    commandLine.patterns.push_back(positional[0]);
    if (positional.size() >= 2) {
      commandLine.rateArgument = positional[1];
    }
    commandLine.ignoredArguments.assign(
        positional.begin() + std::min<std::ptrdiff_t>(2, std::ssize(positional)), positional.end());
  }
  return {};
}

// Options about output files, which standard output is not: given with it,
// they would be ignored in silence.
constexpr Option kNotForStandardOutput[] = {
    Option::outputDir, Option::keepExtension, Option::update,    Option::dryRun,
    Option::probe,     Option::recursive,     Option::overwrite, Option::noKeepDate};

// What stands against one output on standard output.
std::string check_standard_output(const CommandLine& commandLine, std::span<const Option> given) {
  if (commandLine.listFile) {
    return "option '--files-from' names many inputs; standard output takes one";
  }
  // The usage text would go where only the output may.
  if (commandLine.patterns.empty() && !commandLine.showHelp && !commandLine.showVersion) {
    return "option '--stdout' needs the one input to write: a name, or - for standard input";
  }
  if (commandLine.patterns.size() > 1) {
    return commandLine.fromStandardInput
               ? "'-' (standard input) must be the only input: its output goes to standard "
                 "output"
               : "option '--stdout' takes one input, not " +
                     std::to_string(commandLine.patterns.size());
  }
  for (const Option option : kNotForStandardOutput) {
    if (std::find(given.begin(), given.end(), option) != given.end()) {
      return "option '" + std::string(info_of(option).longName) +
             "' does not apply when the output goes to standard output";
    }
  }
  return {};
}

// Every check of the options against each other, in one place: what one asks
// for that another, or the rest of the command line, makes impossible.
// `positionalProblem` is what take_positional() found wrong.
std::string check_options(const CommandLine& commandLine, std::span<const Option> given,
                          const std::string& positionalProblem, const ExistsPredicate& exists) {
  if (commandLine.nullSeparated && !commandLine.listFile && !commandLine.probe) {
    return "option '-0' reads the list of --files-from, or ends --probe's records";
  }
  if (std::string wrongWay = check_direction(commandLine, given); !wrongWay.empty()) {
    return wrongWay;
  }
  if (std::string search = check_search(commandLine); !search.empty()) {
    return search;
  }
  if (std::string level = check_level(commandLine, given); !level.empty()) {
    return level;
  }
  if (commandLine.outputRate && (commandLine.keepRate || commandLine.resample)) {
    return std::string("options '") + (commandLine.keepRate ? "--keep-rate" : "--resample") +
           "' and '--output-rate' exclude each other: --output-rate sets the rate of every "
           "output" +
           (commandLine.resample ? ", and --resample is --output-rate 8000" : "");
  }
  if (std::string lossy = check_lossy_output(commandLine); !lossy.empty()) {
    return lossy;
  }
  if (commandLine.keepRate && commandLine.resample) {
    return "options '--keep-rate' and '--resample' exclude each other: keep the recording's "
           "rate, or resample it to 8000 Hz";
  }
  // "-o out.wav" names a file the user wants, not a folder to make.
  if (commandLine.outputFolder && ends_with_wav(*commandLine.outputFolder) &&
      !exists(*commandLine.outputFolder)) {
    return outputs_are_named(commandLine);
  }
  if (!positionalProblem.empty()) {
    return positionalProblem;
  }
  if (commandLine.toStandardOutput) {
    if (std::string problem = check_standard_output(commandLine, given); !problem.empty()) {
      return problem;
    }
  }
  // Help, the version and the usage text are given whatever else is asked.
  const bool converts = !commandLine.showHelp && !commandLine.showVersion &&
                        (!commandLine.patterns.empty() || commandLine.listFile);
  if (commandLine.encode && commandLine.rateFromContent) {
    return "rate 'auto' is for converting VOX files: an encoding is made at 8000 or 6000";
  }
  const bool at6000 = commandLine.rateArgument && reads_as_6000(*commandLine.rateArgument);
  if (converts && commandLine.resample && !at6000 && !commandLine.rateFromContent) {
    return "option '--resample' is for recordings made at 6000 Hz: give the rate, as in -r 6000";
  }
  return {};
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> arguments,
                               const ExistsPredicate& exists) {
  CommandLine commandLine;
  std::vector<Option> given;
  std::vector<std::string> positional = read_options(arguments, commandLine, given);
  if (commandLine.usageError.empty()) {
    const std::string positionalProblem =
        take_positional(commandLine, std::move(positional), exists);
    // "-" reads standard input, and its output goes where gzip's does.
    const auto& patterns = commandLine.patterns;
    commandLine.fromStandardInput =
        std::find(patterns.begin(), patterns.end(), "-") != patterns.end();
    commandLine.toStandardOutput = commandLine.toStandardOutput || commandLine.fromStandardInput;
    commandLine.usageError = check_options(commandLine, given, positionalProblem, exists);
  }
  if (!commandLine.usageError.empty()) {
    CommandLine wrong;
    wrong.usageError = std::move(commandLine.usageError);
    return wrong;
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

OutputType output_type(const CommandLine& commandLine) {
  return commandLine.encode ? OutputType::vox : commandLine.outputTo;
}

std::string_view output_extension(OutputType type) {
  switch (type) {
    case OutputType::flac:
      return ".flac";
    case OutputType::mp3:
      return ".mp3";
    case OutputType::opus:
      return ".opus";
    case OutputType::vox:
      return ".vox";
    case OutputType::wave:
      break;
  }
  return ".wav";
}

std::string output_path_for(std::string_view inputPath, OutputNaming naming,
                            std::string_view extension) {
  if (naming == OutputNaming::keepExtension) {
    return std::string(inputPath) + std::string(extension);
  }
  const std::size_t nameStart = platform::name_start(inputPath);
  const std::size_t dot = inputPath.rfind('.');
  const std::size_t baseEnd =
      dot != std::string_view::npos && dot >= nameStart ? dot : inputPath.size();
  std::string outputPath(inputPath.substr(0, baseEnd));
  outputPath += extension;
  return outputPath;
}

}  // namespace sondrel
