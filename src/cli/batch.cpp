// The batch front end: banner, usage, search, one conversion per found file, exit status.
#include "cli/batch.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "adpcm/stretch.h"
#include "cli/batch_plan.h"
#include "cli/command_line.h"
#include "cli/messages.h"
#include "convert/convert_file.h"
#include "platform/platform.h"

namespace sondrel {

namespace {

struct BatchOutcome {
  std::size_t failed = 0;
  int interruptedBy = 0;
};

BatchOutcome convert_all(const BatchPlan& plan, const ConversionSettings& settings) {
  ConversionBuffers buffers;
  BatchOutcome outcome;
  for (const PlannedFile& file : plan.files) {
    if (const int signalNumber = platform::pending_interrupt()) {
      outcome.interruptedBy = signalNumber;
      return outcome;
    }
    if (file.kind == PlannedFile::Kind::searchFailed) {
      print_search_failure(file);
      ++outcome.failed;
      continue;
    }
    print_progress(file.inputPath, file.outputPath);
    if (file.kind == PlannedFile::Kind::collision) {
      print_collision(file);
      ++outcome.failed;
      continue;
    }
    const ConversionResult result =
        convert_file(file.inputPath, file.outputPath, settings, buffers);
    if (result.status == kInterrupted) {
      outcome.interruptedBy = platform::pending_interrupt();
      return outcome;
    }
    print_result(file.inputPath, result);
    if (result.status < 0) {
      ++outcome.failed;
    }
    if (result.failedStep == FailedStep::openInput && result.error == EISDIR) {
      note_folder_named(file.inputPath);
    }
  }
  return outcome;
}

void warn_about_the_rate(const CommandLine& commandLine) {
  if (commandLine.rateArgument && !commandLine.rateFromOption &&
      !reads_as_known_rate(*commandLine.rateArgument)) {
    warn_unknown_rate(*commandLine.rateArgument);
  }
  for (const std::string& argument : commandLine.ignoredArguments) {
    warn_ignored_argument(argument);
  }
}

int run(int argc, const char* const* argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine commandLine = parse_command_line(arguments, platform::names_existing_entry);
  print_banner();
  if (!commandLine.usageError.empty()) {
    print_usage_error(commandLine.usageError);
    return kExitUsageError;
  }
  if (commandLine.showHelp) {
    print_help();
    return kExitSuccess;
  }
  if (commandLine.showVersion) {
    print_version();
    return kExitSuccess;
  }
  if (commandLine.patterns.empty()) {
    print_usage();
    return kExitSuccess;
  }
  warn_about_the_rate(commandLine);
  // The whole list is taken before the first conversion, so that the outputs of
  // this run are never found and converted again.
  const BatchPlan plan =
      plan_batch(commandLine.patterns, commandLine.keepExtension ? OutputNaming::keepExtension
                                                                 : OutputNaming::replaceExtension);
  for (const EmptyPattern& empty : plan.emptyPatterns) {
    note_nothing_matched(empty);
  }
  if (commandLine.rateArgument && reads_as_6000(*commandLine.rateArgument)) {
    g_stretch6000 = true;
    print_rate_6000();
  }
  const BatchOutcome outcome =
      convert_all(plan, ConversionSettings{.removeDc = !commandLine.exact});
  if (outcome.interruptedBy != 0) {
    return kExitSignalBase + outcome.interruptedBy;
  }
  if (outcome.failed > 0) {
    print_failure_count(outcome.failed, plan.files.size());
    return kExitSomeFilesFailed;
  }
  return kExitSuccess;
}

// Lines lost on a full disk or a closed pipe are a failure of the run, not a
// silent loss; the conversions themselves have all been done by now.
int check_standard_output(int exitStatus) {
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) {
    return exitStatus;
  }
  print_standard_output_error(errno);
  return exitStatus == kExitSuccess ? kExitSomeFilesFailed : exitStatus;
}

}  // namespace

int run_batch(int argc, const char* const* argv) {
  int exitStatus = kExitOutOfMemory;
  try {
    exitStatus = run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Every temporary output has been removed while the stack unwound.
    std::fflush(stdout);
    std::fputs("Abnormal program termination\n", stderr);
    return exitStatus;
  }
  if (exitStatus >= kExitSignalBase) {
    std::fflush(stdout);
    return exitStatus;
  }
  return check_standard_output(exitStatus);
}

}  // namespace sondrel
