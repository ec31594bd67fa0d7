// Reading the rate, splitting patterns from the rate, options, and naming outputs.
#include <gtest/gtest.h>

#include <set>

#include "cli/command_line.h"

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

struct ParseCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> patterns;
  std::optional<std::string> rate;
  bool patternsAreNames = false;
  bool help = false;
  bool version = false;
  bool exact = false;
};

TEST(ParseCommandLine, SplitsPatternsFromTheRate) {
  const std::set<std::string> existing = {"a.vox", "b.vox", "c.vox", "calls", "-x.vox"};
  const auto exists = [&](const std::string& path) { return existing.count(path) > 0; };
  const std::vector<ParseCase> cases = {
      {"nothing", {}, {}, std::nullopt},
      {"quoted pattern", {"*.vox"}, {"*.vox"}, std::nullopt},
      {"quoted pattern and rate", {"*.vox", "6000"}, {"*.vox"}, "6000"},
      {"rate that is not a number", {"*.vox", "abc"}, {"*.vox"}, "abc"},
      {"empty rate", {"*.vox", ""}, {"*.vox"}, ""},
      {"extra arguments ignored", {"*.vox", "6", "more", "a.vox"}, {"*.vox"}, "6"},
      {"one expanded name", {"a.vox"}, {"a.vox"}, std::nullopt},
      {"one expanded name and rate", {"a.vox", "6"}, {"a.vox"}, "6"},
      {"expanded names",
       {"a.vox", "b.vox", "c.vox"},
       {"a.vox", "b.vox", "c.vox"},
       std::nullopt,
       true},
      {"expanded names and rate",
       {"a.vox", "b.vox", "6000", "c.vox"},
       {"a.vox", "b.vox"},
       "6000",
       true},
      {"directory among names", {"a.vox", "calls", "8000"}, {"a.vox", "calls"}, "8000", true},
      {"options anywhere", {"--version", "*.vox", "-h", "6"}, {"*.vox"}, "6", false, true, true},
      {"double dash ends options", {"--", "--help"}, {"--help"}, std::nullopt},
      {"dash name after double dash",
       {"--", "-x.vox", "a.vox"},
       {"-x.vox", "a.vox"},
       std::nullopt,
       true},
      {"negative rate is not an option", {"*.vox", "-6"}, {"*.vox"}, "-6"},
      {"exact after the rate",
       {"*.vox", "6000", "--exact"},
       {"*.vox"},
       "6000",
       false,
       false,
       false,
       true},
      {"exact before expanded names",
       {"--exact", "a.vox", "b.vox", "6"},
       {"a.vox", "b.vox"},
       "6",
       true,
       false,
       false,
       true},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine parsed = parse_command_line(c.arguments, exists);
    EXPECT_EQ(parsed.patterns, c.patterns);
    EXPECT_EQ(parsed.rateArgument, c.rate);
    EXPECT_EQ(parsed.patternsAreNames, c.patternsAreNames);
    EXPECT_EQ(parsed.showHelp, c.help);
    EXPECT_EQ(parsed.showVersion, c.version);
    EXPECT_EQ(parsed.exact, c.exact);
  }
}

}  // namespace
}  // namespace sondrel
