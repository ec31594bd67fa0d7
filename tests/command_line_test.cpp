// Reading the rate, splitting patterns from the rate, options, and naming outputs.
#include <gtest/gtest.h>

#include <set>

#include "cli/case_blind_pattern.h"
#include "cli/command_line.h"
#include "platform/platform.h"

namespace sondrel {
namespace {

TEST(ReadsAs6000, FollowsStrtolReading) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"6000", true},   {"6", true},
      {"+6", true},     {"06000", true},
      {"6000Hz", true}, {" \t\n\v\f\r6000", true},
      {"8000", false},  {"-6", false},
      {"abc", false},   {"", false},
      {"60000", false}, {"6 000", true},
      {"+-6", false},   {"0x6", false},
      {"600", false},   {"99999999999999999999999", false},
  };
  for (const auto& [argument, expected] : cases) {
    EXPECT_EQ(reads_as_6000(argument), expected) << "'" << argument << "'";
  }
}

TEST(OutputPathFor, ReplacesTheExtensionOfTheNameOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rec.001.vox", "rec.001.wav"},
      {"file.VOX", "file.wav"},
      {"noext", "noext.wav"},
      {".vox", ".wav"},
      {"calls/a.vox", "calls/a.wav"},
      {"calls.d/noext", "calls.d/noext.wav"},
      {"/abs/dir.x/.vox", "/abs/dir.x/.wav"},
      {"a.wav", "a.wav"},
      {"trailing.", "trailing.wav"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(output_path_for(input), expected) << input;
  }
}

TEST(OutputPathFor, KeepingTheExtensionAppendsWav) {
  EXPECT_EQ(output_path_for("msg.001", OutputNaming::keepExtension), "msg.001.wav");
  EXPECT_EQ(output_path_for("calls/x.VOX", OutputNaming::keepExtension), "calls/x.VOX.wav");
  EXPECT_EQ(output_path_for("x.wav", OutputNaming::keepExtension), "x.wav.wav");
}

struct ParseCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> patterns;
  std::optional<std::string> rate;
  std::vector<std::string> ignored = {};
  std::string usageError = {};  // a part of the message; empty: none
  std::optional<double> gainDb = {};
  unsigned jobs = 0;
};

TEST(ParseCommandLine, SplitsPatternsFromTheRate) {
  const std::set<std::string> existing = {"a.vox", "b.vox",    "c.vox",      "calls", "-x.vox",
                                          "6000",  "0008.vox", "6000/a.vox", "x.wav"};
  const auto exists = [&](const std::string& path) { return existing.count(path) > 0; };
  std::vector<ParseCase> cases = {
      {"nothing", {}, {}, std::nullopt},
      {"quoted pattern", {"*.vox"}, {"*.vox"}, std::nullopt},
      {"quoted pattern and rate", {"*.vox", "6000"}, {"*.vox"}, "6000"},
      {"rate read by strtol", {"*.vox", "6k"}, {"*.vox"}, "6k"},
      {"rate that is not a number", {"*.vox", "abc"}, {"*.vox"}, "abc"},
      {"empty rate", {"*.vox", ""}, {"*.vox"}, ""},
      {"extra arguments ignored",
       {"*.vox", "6k", "more", "a.vox"},
       {"*.vox"},
       "6k",
       {"more", "a.vox"}},
      {"one name and rate", {"a.vox", "6"}, {"a.vox"}, "6"},
      {"a single word is a name", {"6000"}, {"6000"}, std::nullopt},
      {"expanded names", {"a.vox", "b.vox", "c.vox"}, {"a.vox", "b.vox", "c.vox"}, std::nullopt},
      {"expanded names and rate last",
       {"a.vox", "b.vox", "c.vox", "6000"},
       {"a.vox", "b.vox", "c.vox"},
       "6000"},
      {"a missing name in the list keeps the rate",
       {"a.vox", "gone.vox", "c.vox", "6"},
       {"a.vox", "gone.vox", "c.vox"},
       "6"},
      {"an unmatched shell pattern keeps the rate",
       {"a.vox", "*.VOX", "6000"},
       {"a.vox", "*.VOX"},
       "6000"},
      {"a folder named like the rate keeps the rate",
       {"6000/a.vox", "6000", "6000"},
       {"6000/a.vox", "6000"},
       "6000"},
      {"a name like a rate is a name", {"a.vox", "0008.vox"}, {"a.vox", "0008.vox"}, std::nullopt},
      {"directory among names", {"a.vox", "calls", "8000"}, {"a.vox", "calls"}, "8000"},
      {"options anywhere", {"--version", "*.vox", "-h", "6"}, {"*.vox"}, "6"},
      {"double dash ends options", {"--", "--help"}, {"--help"}, std::nullopt},
      {"dash name after double dash", {"--", "-x.vox", "a.vox"}, {"-x.vox", "a.vox"}, std::nullopt},
      {"negative number is not an option", {"*.vox", "-6"}, {"*.vox"}, "-6"},
      {"lone dash is a name", {"-"}, {"-"}, std::nullopt},
      {"rate option", {"-r", "6000", "a.vox", "b.vox"}, {"a.vox", "b.vox"}, "6000"},
      {"rate option makes every word a name",
       {"--rate", "6", "*.vox", "8000"},
       {"*.vox", "8000"},
       "6"},
      {"rate option with equals", {"--rate=8", "*.vox"}, {"*.vox"}, "8"},
      {"rate option joined", {"-r6000", "*.vox"}, {"*.vox"}, "6000"},
      {"rate option is strict",
       {"-r", "calls", "*.vox"},
       {},
       std::nullopt,
       {},
       "invalid rate 'calls' for '-r'"},
      {"rate option spelled loosely",
       {"--rate=6k", "*.vox"},
       {},
       std::nullopt,
       {},
       "invalid rate '6k'"},
      {"rate option without value",
       {"*.vox", "--rate"},
       {},
       std::nullopt,
       {},
       "option '--rate' needs a value"},
      {"unknown short option",
       {"-z", "*.vox", "6000"},
       {},
       std::nullopt,
       {},
       "unknown option '-z'"},
      {"unknown long option",
       {"*.vox", "--output=x"},
       {},
       std::nullopt,
       {},
       "unknown option '--output=x'"},
      {"a name with a dash is an unknown option", {"-x.vox"}, {}, std::nullopt, {}, "'./-x.vox'"},

      // Numbers of options are plain decimals: a sign where one makes sense,
      // digits, and for decibels a point with digits on both sides.
      {"gain", {"-e", "--gain", "3", "a.wav"}, {"a.wav"}, std::nullopt, {}, "", 3.0},
      {"gain with a point and a sign",
       {"-e", "--gain=-1.5", "a.wav"},
       {"a.wav"},
       std::nullopt,
       {},
       "",
       -1.5},
      {"gain with a plus",
       {"-e", "--gain", "+3.25", "a.wav"},
       {"a.wav"},
       std::nullopt,
       {},
       "",
       3.25},
      {"gain with leading zeros",
       {"-e", "--gain", "-096", "a.wav"},
       {"a.wav"},
       std::nullopt,
       {},
       "",
       -96.0},
      {"jobs", {"-j", "4", "a.vox"}, {"a.vox"}, std::nullopt, {}, "", std::nullopt, 4},
      {"a second pattern is a name, not a rate",
       {"calls/*.vox", "calls/*.VOX"},
       {"calls/*.vox", "calls/*.VOX"},
       std::nullopt},
      {"three patterns are three names",
       {"*.vox", "*.VOX", "msg.?"},
       {"*.vox", "*.VOX", "msg.?"},
       std::nullopt},
      {"a second name with a folder is a name",
       {"gone.vox", "calls/x.vox"},
       {"gone.vox", "calls/x.vox"},
       std::nullopt},
      {"a bracket makes a pattern", {"a.vox", "[ab].vox"}, {"a.vox", "[ab].vox"}, std::nullopt},
      {"a WAVE named as a second argument is the output habit",
       {"in.vox", "out.wav"},
       {},
       std::nullopt,
       {},
       "sondrel names each output after its input (in.vox gives in.wav); -o DIR puts outputs "
       "in a folder"},
      {"... in any case", {"in.vox", "OUT.WAV"}, {}, std::nullopt, {}, "in.vox gives in.wav"},
      {"a pattern second is a pattern, never an output's name",
       {"-o", "out", "c/*.vox", "c/*.wav"},
       {"c/*.vox", "c/*.wav"},
       std::nullopt},
      {"... nor when encoding, ending in .vox",
       {"-e", "p.wav", "c/*.vox"},
       {"p.wav", "c/*.vox"},
       std::nullopt},
      {"encoding: a VOX named second is the output habit, said the encoding way",
       {"-e", "in.wav", "out.vox"},
       {},
       std::nullopt,
       {},
       "sondrel names each output after its input (in.wav gives in.vox)"},
      {"an existing WAVE file named second is a name",
       {"a.vox", "x.wav"},
       {"a.vox", "x.wav"},
       std::nullopt},
      {"an output folder named like a WAVE file",
       {"-o", "out.wav", "a.vox"},
       {},
       std::nullopt,
       {},
       "-o DIR puts outputs in a folder"},
      {"jobs joined, with a leading zero",
       {"-j08", "a.vox"},
       {"a.vox"},
       std::nullopt,
       {},
       "",
       std::nullopt,
       8},
  };
  for (const std::string gain : {"0x10", "-0x1", "1e1", "inf", "-inf", "nan", " 3", "3 ", "", "+",
                                 "-", "1.", ".5", "1.5.0", "3dB", "1,5", "96.5"}) {
    cases.push_back({"a gain not a plain decimal",
                     {"-e", "--gain=" + gain, "a.wav"},
                     {},
                     std::nullopt,
                     {},
                     "invalid gain '" + gain + "' for '--gain'"});
  }
  for (const std::string jobs :
       {" 3", "3 ", "+3", "-1", "0x10", "1e1", "3.0", "", "0", "257", "99999999999999999999"}) {
    cases.push_back({"jobs not a plain count",
                     {"--jobs=" + jobs, "a.vox"},
                     {},
                     std::nullopt,
                     {},
                     "invalid number of jobs '" + jobs + "' for '--jobs'"});
  }
  for (const std::string rate : {"+6000", " 6000", "06000", "6e3", "6000.0", "0x1770"}) {
    cases.push_back({"a rate option spelled loosely",
                     {"-r", rate, "a.vox"},
                     {},
                     std::nullopt,
                     {},
                     "invalid rate '" + rate + "' for '-r'"});
  }
  // Which mistake is named when a command line holds two.
  const std::vector<ParseCase> twoMistakes = {
      {"-0 without a list before a second name ending in .wav",
       {"-0", "a.vox", "b.wav"},
       {},
       std::nullopt,
       {},
       "option '-0' reads the list of --files-from"},
      {"an encoding option before a second name ending in .wav",
       {"--gain", "3", "a.vox", "b.wav"},
       {},
       std::nullopt,
       {},
       "option '--gain' is for encoding: add --encode"},
      {"--keep-rate with --resample before a second name ending in .wav",
       {"--keep-rate", "--resample", "a.vox", "b.wav"},
       {},
       std::nullopt,
       {},
       "options '--keep-rate' and '--resample' exclude each other"},
      {"two decoding options with -e: --exact is named",
       {"-e", "--force", "--exact", "x.wav"},
       {},
       std::nullopt,
       {},
       "option '--exact' is for decoding"},
      {"two encoding options without -e: --gain is named",
       {"--normalize", "--gain", "3", "x.vox"},
       {},
       std::nullopt,
       {},
       "option '--gain' is for encoding"},
  };
  cases.insert(cases.end(), twoMistakes.begin(), twoMistakes.end());
  for (const ParseCase& c : cases) {
    std::string typed;
    for (const std::string& argument : c.arguments) typed += " '" + argument + "'";
    SCOPED_TRACE(c.name + typed);
    const CommandLine parsed = parse_command_line(c.arguments, exists);
    EXPECT_EQ(parsed.patterns, c.patterns);
    EXPECT_EQ(parsed.rateArgument, c.rate);
    EXPECT_EQ(parsed.ignoredArguments, c.ignored);
    if (c.usageError.empty()) {
      EXPECT_EQ(parsed.usageError, "");
    } else {
      EXPECT_NE(parsed.usageError.find(c.usageError), std::string::npos) << parsed.usageError;
    }
    EXPECT_EQ(parsed.gainDb, c.gainDb.value_or(0));
    EXPECT_EQ(parsed.jobs, c.jobs);
  }
}

TEST(ParseCommandLine, ReadsTheFlags) {
  const auto nothingExists = [](const std::string&) { return false; };
  const std::vector<std::string> arguments = {"--exact", "*.vox", "--keep-extension", "-h",
                                              "--version"};
  const CommandLine parsed = parse_command_line(arguments, nothingExists);
  EXPECT_TRUE(parsed.exact);
  EXPECT_TRUE(parsed.keepExtension);
  EXPECT_TRUE(parsed.showHelp);
  EXPECT_TRUE(parsed.showVersion);
  const CommandLine plain = parse_command_line(std::vector<std::string>{"*.vox"}, nothingExists);
  EXPECT_FALSE(plain.exact || plain.keepExtension || plain.showHelp || plain.showVersion);
}

// --level takes plain decimals from -60 to 0, only with --encode, and never
// beside another rule for the same level; --trim goes with any of them.
TEST(ParseCommandLine, ReadsTheSpeechLevelAndTrim) {
  const auto nothingExists = [](const std::string&) { return false; };
  struct Case {
    std::vector<std::string> arguments;
    std::optional<double> level;
    bool trim;
    std::string usageError;  // a part of it; empty: none
  };
  std::vector<Case> cases = {
      {{"-e", "--level", "-26", "a.wav"}, -26, false, ""},
      {{"-e", "--level=-19.5", "--trim", "a.wav"}, -19.5, true, ""},
      {{"-e", "--level", "0", "a.wav"}, 0, false, ""},
      {{"-e", "--level", "-60", "a.wav"}, -60, false, ""},
      {{"-e", "--trim", "--normalize", "--gain", "-2", "a.wav"}, std::nullopt, true, ""},
      {{"--level", "-26", "a.vox"},
       std::nullopt,
       false,
       "option '--level' is for encoding: add --encode"},
      {{"--trim", "a.vox"}, std::nullopt, false, "option '--trim' is for encoding: add --encode"},
      {{"-e", "--level", "-26", "--normalize", "a.wav"},
       std::nullopt,
       false,
       "options '--level' and '--normalize' exclude each other"},
      {{"-e", "--gain", "3", "--level", "-26", "a.wav"},
       std::nullopt,
       false,
       "options '--level' and '--gain' both set the level: give the level wanted, as in "
       "--level -23"},
      {{"-e", "--gain", "30", "--level", "-26", "a.wav"},
       std::nullopt,
       false,
       "options '--level' and '--gain' both set the level: give the level wanted"},
  };
  for (const std::string level :
       {"-60.1", "0.5", "3", "-100", "26dB", "-26.", "nan", "-inf", "0x1", "", " -26", "-2,5"}) {
    cases.push_back(
        {{"-e", "--level=" + level, "a.wav"},
         std::nullopt,
         false,
         "invalid level '" + level + "' for '--level': use dBov from -60 to 0, as in -26"});
  }
  for (const Case& c : cases) {
    std::string typed;
    for (const std::string& argument : c.arguments) typed += " '" + argument + "'";
    SCOPED_TRACE(typed);
    const CommandLine parsed = parse_command_line(c.arguments, nothingExists);
    if (c.usageError.empty()) {
      EXPECT_EQ(parsed.usageError, "");
    } else {
      EXPECT_NE(parsed.usageError.find(c.usageError), std::string::npos) << parsed.usageError;
    }
    EXPECT_EQ(parsed.levelDb, c.level);
    EXPECT_EQ(parsed.trim, c.trim);
  }
}

TEST(ReadsAsKnownRate, AcceptsBothRatesInAnySpellingStrtolReads) {
  for (const std::string rate : {"8000", "8", "6000", "6", "+6", " 6000", "06000", "6k"}) {
    EXPECT_TRUE(reads_as_known_rate(rate)) << rate;
  }
  for (const std::string rate : {"16000", "11025", "abc", "", "-6", "-8000", "0"}) {
    EXPECT_FALSE(reads_as_known_rate(rate)) << rate;
  }
}

}  // namespace
}  // namespace sondrel

namespace sondrel {
namespace {

TEST(CaseBlindPattern, MatchesWhatThePatternMatchesInEitherCaseAndNothingMore) {
  struct Case {
    const char* pattern;
    const char* blind;
    std::vector<std::string> matched;
    std::vector<std::string> passedOver;
  };
  const Case cases[] = {
      {"*.vox", "*.[vV][oO][xX]", {"a.vox", "B.VOX", "c.Vox"}, {"a.wav", ".x.vox"}},
      {"[a-c]?.vox", "[a-cA-C]?.[vV][oO][xX]", {"a1.vox", "C2.VOX"}, {"d1.vox", "a.vox"}},
      {"[!a]*", "[!aA]*", {"b", "B"}, {"a", "A"}},
      {"[[:digit:]x]*", "[[:digit:]xX]*", {"1", "X2"}, {"y"}},
      {"[]a]", "[]aA]", {"]", "A"}, {"b"}},
      {"\\*\\a", "\\*[aA]", {"*a", "*A"}, {"xa"}},
      {"calls/[0-9]*.vox",
       "[cC][aA][lL][lL][sS]/[0-9]*.[vV][oO][xX]",
       {"Calls/1.VOX"},
       {"calls/a.vox"}},
      {"open[", "[oO][pP][eE][nN]\\[", {"OPEN["}, {"open"}},
      // An unclosed '[' must not be closed by the bracket of a letter after it.
      {"[2024*.vox",
       "\\[2024*.[vV][oO][xX]",
       {"[2024-01] call.vox", "[2024-02] call.VOX"},
       {"2ox", "Vox", "2024.vox"}},
      {"[a*.vox", "\\[[aA]*.[vV][oO][xX]", {"[apple.vox", "[A.VOX"}, {"apple.vox", "Archive.VOX"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::string blind = case_blind_pattern(c.pattern);
    EXPECT_EQ(blind, c.blind);
    for (const std::string& name : c.matched) {
      EXPECT_TRUE(platform::name_matches(name, blind)) << name;
    }
    for (const std::string& name : c.passedOver) {
      EXPECT_FALSE(platform::name_matches(name, blind)) << name;
    }
  }
}

}  // namespace
}  // namespace sondrel
