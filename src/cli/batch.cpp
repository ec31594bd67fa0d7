// The batch front end: banner, usage, the run's plan, its jobs in input order, exit status.
#include "cli/batch.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/batch_plan.h"
#include "cli/command_line.h"
#include "cli/job_scheduler.h"
#include "cli/messages.h"
#include "cli/reporter.h"
#include "cli/run_settings.h"
#include "codecs/stretch.h"
#include "convert/conversion_steps.h"
#include "convert/convert_file.h"
#include "convert/encode_file.h"
#include "platform/platform.h"

namespace sondrel {

namespace {

constexpr auto kWakeEvery = std::chrono::milliseconds(100);

// The cause of the first failed write of standard output's lines, for the
// message at the end of the run: the stream keeps only that it failed.
int firstStandardOutputError = 0;

// Sends the lines held for standard output on their way now.
void flush_standard_output() {
  errno = 0;
  if (std::fflush(stdout) != 0 && firstStandardOutputError == 0) {
    firstStandardOutputError = errno;
  }
}
constexpr auto kListGlance = std::chrono::milliseconds(10);

// The run did not do all it was asked, even if every file it took converted.
bool fell_short_of_the_command(const CommandLine& commandLine, const RunSettings& run) {
  // Arguments dropped after the rate were meant as names.
  return run.rateNotUnderstood || !commandLine.ignoredArguments.empty();
}

void warn_about_the_rate(const CommandLine& commandLine, const RunSettings& run) {
  if (run.rateNotUnderstood) {
    warn_unknown_rate(*commandLine.rateArgument);
  }
  for (const std::string& argument : commandLine.ignoredArguments) {
    warn_ignored_argument(argument);
  }
}

unsigned processor_count() { return platform::usable_processors(); }

unsigned job_count(const CommandLine& commandLine) {
  return commandLine.jobs != 0 ? commandLine.jobs : processor_count();
}

struct BatchEnd {
  int interruptedBy = 0;
  bool listFailed = false;
  bool listNeedsNul = false;  // the list's first name held a NUL byte
};

// Whether a file's output now exists because of this run (or would, in a dry run).
bool made_its_output(const ConversionResult& result) {
  return result.status == ConversionStatus::converted ||
         result.status == ConversionStatus::upToDate;
}

// Feeds the planner's files to the scheduler and prints their outcomes in order.
class JobLoop {
 public:
  JobLoop(BatchPlanner& planner, JobScheduler& scheduler, Reporter& reporter,
          const OutputPolicy& policy, OutputType outputType)
      : planner_(planner),
        scheduler_(scheduler),
        reporter_(reporter),
        policy_(policy),
        outputType_(outputType) {}

  BatchEnd run() {
    while (true) {
      if (const int signalNumber = platform::pending_interrupt()) {
        return BatchEnd{signalNumber};
      }
      if (std::optional<BatchEnd> end = hand_over()) {
        return *end;
      }
      auto wait = (scheduler_.has_room() && !planned_) || listPending_
                      ? std::chrono::milliseconds(0)
                      : kWakeEvery;
      if (!report_outcomes(wait)) {
        return BatchEnd{platform::pending_interrupt()};
      }
      reporter_.show_progress(planned_ ? std::optional(taken_) : std::nullopt,
                              scheduler_.bytes_converted(),
                              planned_ ? std::optional(plannedBytes_) : std::nullopt);
      if (planned_ && scheduler_.finished()) {
        if (const int signalNumber = platform::pending_interrupt()) {
          return BatchEnd{signalNumber};
        }
        return BatchEnd{0, planner_.list_error() != 0, planner_.list_is_nul_separated()};
      }
    }
  }

 private:
  // Takes files from the planner while the scheduler has room. Returns an end
  // when a signal came while the planner waited.
  std::optional<BatchEnd> hand_over() {
    listPending_ = false;
    while (!planned_ && scheduler_.has_room()) {
      // While conversions are under way, a list that is slow to come is only
      // looked at briefly, so that their lines are printed as they end.
      const auto listWait = submitted_ == reported_ ? kWakeEvery : kListGlance;
      std::optional<PlannedFile> file = planner_.next(listWait);
      if (const int signalNumber = platform::pending_interrupt()) {
        return BatchEnd{signalNumber};
      }
      print_planner_notes();
      if (!file && planner_.waiting_for_list()) {
        listPending_ = true;
        // While the list is slow to come, what is done so far reaches a pipe.
        std::fflush(stdout);
        break;
      }
      if (!file) {
        planned_ = true;
        scheduler_.close();
        break;
      }
      ++taken_;
      // An update of a converted archive is mostly this check: two stats, no
      // hand-over to a worker, nothing printed.
      if (policy_.skipIfUpToDate && file->kind == PlannedFile::Kind::convert &&
          output_is_up_to_date(file->inputPath, file->outputPath, policy_, outputType_)) {
        // The file keeps its claim on the output: a later input of the same
        // output collides with it on every run, until the user parts them.
        reporter_.count_up_to_date();
        continue;
      }
      if (reporter_.shows_progress() && file->kind == PlannedFile::Kind::convert) {
        std::error_code unknown;
        const auto bytes =
            std::filesystem::file_size(platform::filesystem_path(file->inputPath), unknown);
        if (!unknown) plannedBytes_ += bytes;
      }
      scheduler_.submit(std::move(*file));
      ++submitted_;
    }
    return std::nullopt;
  }

  void print_planner_notes() {
    for (const EmptyPattern& empty : planner_.take_empty_patterns()) {
      reporter_.erase_progress();
      note_nothing_matched(empty);
    }
    for (const CaseOnlyMatches& passedOver : planner_.take_case_only_matches()) {
      reporter_.erase_progress();
      note_case_only_matches(passedOver);
    }
    for (const OutputFolderMatches& passedOver : planner_.take_output_folder_matches()) {
      reporter_.erase_progress();
      note_output_folder_matches(passedOver);
    }
  }

  // Prints the outcomes that are ready, in input order, waiting `wait` for the
  // first. False when the run must stop: a file was interrupted.
  bool report_outcomes(std::chrono::milliseconds wait) {
    while (platform::pending_interrupt() == 0) {
      std::optional<JobOutcome> outcome = scheduler_.take_next(wait);
      if (!outcome) break;
      ++reported_;
      // A collision with an input that made nothing is no collision: this file
      // takes the output's name and is converted now, in its place in the order.
      if (outcome->file.kind == PlannedFile::Kind::collision && !outcome->file.outputIsAnInput) {
        if (std::optional<std::string> holder = planner_.claim_again(outcome->file)) {
          outcome->file.earlierInput = std::move(*holder);
        } else {
          outcome->file.kind = PlannedFile::Kind::convert;
          *outcome = scheduler_.run_here(std::move(outcome->file));
        }
      }
      if (!reporter_.report(*outcome)) {
        return false;
      }
      // Each file's lines go out as soon as it is done, whatever standard
      // output is: a log on a pipe keeps what was done before a signal.
      flush_standard_output();
      if (outcome->file.kind == PlannedFile::Kind::convert && !made_its_output(outcome->result)) {
        planner_.release_claim(outcome->file);
      }
      wait = std::chrono::milliseconds(0);
    }
    return true;
  }

  BatchPlanner& planner_;
  JobScheduler& scheduler_;
  Reporter& reporter_;
  const OutputPolicy& policy_;
  const OutputType outputType_;
  std::size_t taken_ = 0;           // files had from the planner so far
  std::size_t submitted_ = 0;       // of those, handed to the scheduler
  std::size_t reported_ = 0;        // of those handed over, reported
  std::uint64_t plannedBytes_ = 0;  // of the files handed over, for the progress line
  bool planned_ = false;            // the planner has no more files
  bool listPending_ = false;        // the list is slow to come
};

int usage_error(const std::string& problem) {
  print_usage_error(problem);
  return kExitUsageError;
}

// A name of the command line, or its list, that is the very file standard
// output (or standard error) writes: the banner, or the run's messages, would
// land in it before a file is converted.
std::optional<std::string> input_that_is(bool (*names_stream)(const std::string&),
                                         const CommandLine& commandLine) {
  if (commandLine.listFile && *commandLine.listFile != "-" && names_stream(*commandLine.listFile)) {
    return *commandLine.listFile;
  }
  for (const std::string& pattern : commandLine.patterns) {
    if (names_stream(pattern)) return pattern;
  }
  return std::nullopt;
}

// --help, --version, or the usage text when nothing was named.
bool asks_for_information(const CommandLine& commandLine) {
  return commandLine.showHelp || commandLine.showVersion ||
         (commandLine.patterns.empty() && !commandLine.listFile);
}

int show_information(const CommandLine& commandLine) {
  if (!commandLine.quiet && !commandLine.probe) print_banner(commandLine.encode);
  if (commandLine.showHelp) {
    print_help();
  } else if (commandLine.showVersion) {
    print_version();
  } else {
    print_usage();
  }
  return kExitSuccess;
}

// -R searches below the folder of a pattern; a folder named as the pattern
// itself would match nothing, so the user gets the pattern that was meant.
bool names_folder_with_recursion(const CommandLine& commandLine) {
  if (!commandLine.recursive) return false;
  for (const std::string& pattern : commandLine.patterns) {
    std::error_code unreadable;
    if (std::filesystem::is_directory(platform::filesystem_path(pattern), unreadable)) {
      print_folder_with_recursion(pattern, commandLine.encode ? "*.wav" : "*.vox");
      return true;
    }
  }
  return false;
}

// The banner, the warnings about the rate and the rate line, before any file.
void announce(const CommandLine& commandLine, const RunSettings& run) {
  const bool quiet = commandLine.quiet || commandLine.probe;
  if (!quiet) print_banner(commandLine.encode);
  warn_about_the_rate(commandLine, run);
  if (run.recordingRate == 6000) {
    g_stretch6000 = true;  // for the record: the settings carry the rate
    // The line names a WAVE header's field: an encoding writes no WAVE file.
    if (!quiet && !commandLine.encode) print_rate_6000();
  }
  // Out before the first file, so that a log on a pipe holds them whatever comes.
  flush_standard_output();
}

// The planner of the run's files, in input order.
BatchPlanner plan(const CommandLine& commandLine, std::unique_ptr<NameList> list) {
  return BatchPlanner(commandLine.patterns, plan_settings(commandLine), std::move(list));
}

// The exit status of a run that ended, and its last lines.
int report_end(const CommandLine& commandLine, const RunSettings& run, const BatchEnd& end,
               const BatchPlanner& planner, Reporter& reporter,
               std::chrono::steady_clock::time_point started) {
  reporter.erase_progress();
  if (end.listNeedsNul) {
    print_list_needs_nul(*commandLine.listFile);
    return kExitUsageError;
  }
  if (end.listFailed && planner.list_names_given() == 0) {
    // Not one name could be read: the list is no list at all (a folder on
    // standard input, a closed descriptor).
    print_list_failure(*commandLine.listFile, planner.list_error(), true);
    return kExitUsageError;
  }
  if (end.listFailed) {
    print_list_failure(*commandLine.listFile, planner.list_error(), false);
    reporter.count_failed_file();
  }
  const RunTotals& totals = reporter.totals();
  if (const int signalNumber = platform::pending_interrupt()) {
    return kExitSignalBase + signalNumber;
  }
  const bool quiet = commandLine.quiet || commandLine.probe;
  if ((totals.files > 1 || totals.failed > 0) && (!quiet || totals.failed > 0)) {
    print_summary(totals,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                  commandLine.dryRun);
  }
  return totals.failed > 0 || fell_short_of_the_command(commandLine, run) ? kExitSomeFilesFailed
                                                                          : kExitSuccess;
}

// The one file a pattern names for standard output: nothing when it names
// none or fails, with `exitStatus` set.
std::optional<PlannedFile> the_one_input(const CommandLine& commandLine, int& exitStatus) {
  BatchPlanner planner = plan(commandLine, nullptr);
  std::optional<PlannedFile> file = planner.next();
  const auto printNotes = [&planner] {
    for (const EmptyPattern& empty : planner.take_empty_patterns()) note_nothing_matched(empty);
    for (const CaseOnlyMatches& passedOver : planner.take_case_only_matches()) {
      note_case_only_matches(passedOver);
    }
    for (const OutputFolderMatches& passedOver : planner.take_output_folder_matches()) {
      note_output_folder_matches(passedOver);
    }
  };
  printNotes();
  exitStatus = kExitSuccess;  // nothing matched, as in any run
  if (!file) return std::nullopt;
  if (planner.next()) {
    print_usage_error("option '--stdout' takes one input: '" + commandLine.patterns.front() +
                      "' matches several files");
    exitStatus = kExitUsageError;
    return std::nullopt;
  }
  printNotes();
  if (file->kind == PlannedFile::Kind::searchFailed) {
    print_search_failure(*file);
    exitStatus = kExitSomeFilesFailed;
    return std::nullopt;
  }
  return file;
}

// One input, its output on standard output: nothing else goes there. The
// banner and the file's lines are not printed; a failure, warnings and notes go
// to standard error.
int run_to_standard_output(const CommandLine& commandLine) {
  send_file_lines_to_standard_error();
  const RunSettings run = run_settings(commandLine);
  warn_about_the_rate(commandLine, run);
  if (run.recordingRate == 6000) g_stretch6000 = true;  // for the record, as announce() does
  if (platform::standard_output_is_terminal()) {
    return usage_error(
        "standard output is a terminal: send it to a file (> out.wav) or a pipe (| play -)");
  }
  if (commandLine.fromStandardInput && platform::standard_input_is_terminal()) {
    return usage_error("standard input is a terminal: give it a file (< in.vox) or a pipe");
  }
  PlannedFile file;
  file.inputPath = "standard input";
  if (!commandLine.fromStandardInput) {
    int exitStatus = kExitSuccess;
    std::optional<PlannedFile> named = the_one_input(commandLine, exitStatus);
    if (!named) return exitStatus;
    file = std::move(*named);
  }
  file.outputPath = "standard output";
  // The one output is standard output: no temporary file to remove, and the
  // input may be a pipe that never ends nor sends, read by a library that
  // retries an interrupted read; a signal ends the run where it stands.
  platform::end_at_once_on_interrupt();
  ThreadBudget threads(processor_count());
  ConversionBuffers buffers;
  buffers.threads = &threads;
  JobOutcome outcome{file, {}};
  outcome.result = commandLine.encode
                       ? encode_file(file.inputPath, file.outputPath, run.encoding, buffers)
                       : convert_file(file.inputPath, file.outputPath, run.decoding, buffers);
  if (const int signalNumber = platform::pending_interrupt()) {
    return kExitSignalBase + signalNumber;
  }
  // A reader that went away is no failure to describe: the run just ends.
  if (outcome.result.failedStep == FailedStep::write &&
      platform::is_broken_pipe(outcome.result.error)) {
    return kExitBrokenPipe;
  }
  Reporter reporter(true, run);
  reporter.report(outcome);
  return reporter.totals().failed > 0 || fell_short_of_the_command(commandLine, run)
             ? kExitSomeFilesFailed
             : kExitSuccess;
}

// Read the command line and check it; plan the files; convert them on the
// jobs; report.
int run(int argc, const char* const* argv) {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine commandLine = parse_command_line(arguments, platform::names_existing_entry);
  // A usage error is said on standard error alone, before anything else.
  if (!commandLine.usageError.empty()) {
    return usage_error(commandLine.usageError);
  }
  if (asks_for_information(commandLine)) {
    return show_information(commandLine);
  }
  if (names_folder_with_recursion(commandLine)) {
    return kExitUsageError;
  }
  if (commandLine.toStandardOutput) {
    return run_to_standard_output(commandLine);
  }
  if (std::optional<std::string> input =
          input_that_is(platform::names_standard_output, commandLine)) {
    return usage_error("'" + *input +
                       "' is also standard output: the run's lines would be written into it; "
                       "send them elsewhere (> log)");
  }
  if (std::optional<std::string> input =
          input_that_is(platform::names_standard_error, commandLine)) {
    keep_away_from_standard_error();
    return usage_error("'" + *input +
                       "' is also standard error: the run's messages would be written into it; "
                       "send them elsewhere (2> log)");
  }
  std::unique_ptr<NameList> list;
  if (commandLine.listFile) {
    list =
        std::make_unique<NameList>(*commandLine.listFile, commandLine.nullSeparated ? '\0' : '\n');
    if (const int signalNumber = platform::pending_interrupt()) {
      return kExitSignalBase + signalNumber;  // while waiting for the list's writer
    }
    if (list->open_error() != 0) {
      print_list_failure(*commandLine.listFile, list->open_error(), true);
      return kExitUsageError;
    }
  }
  const RunSettings run = run_settings(commandLine);
  announce(commandLine, run);
  // An output folder that cannot be made or written in would fail every file
  // alike: said once, before any work.
  if (commandLine.outputFolder && !commandLine.probe) {
    if (const int error = platform::check_output_folder(*commandLine.outputFolder)) {
      print_output_folder_failure(*commandLine.outputFolder, error);
      return kExitSomeFilesFailed;
    }
  }

  BatchPlanner planner = plan(commandLine, std::move(list));
  Reporter reporter(commandLine.quiet || commandLine.probe, run);
  if (commandLine.probe && commandLine.nullSeparated) {
    reporter.end_probe_records_with_nul();
    end_file_lines_with_nul();
  }
  // One thread per processor is shared by the files in conversion and their
  // helper stages: a -j above that runs more files, never more helpers.
  ThreadBudget threads(processor_count());
  const unsigned jobs = job_count(commandLine);
  JobScheduler scheduler(jobs, threads, [&](const PlannedFile& file, ConversionBuffers& buffers) {
    if (commandLine.encode) {
      return encode_file(file.inputPath, file.outputPath, run.encoding, buffers);
    }
    return convert_file(file.inputPath, file.outputPath, run.decoding, buffers);
  });
  if (scheduler.workers() < jobs) {
    warn_fewer_threads(scheduler.workers(), jobs);
  }
  const BatchEnd end =
      JobLoop(planner, scheduler, reporter, run.decoding.output, output_type(commandLine)).run();
  if (end.interruptedBy != 0) {
    // The conversions under way end and remove their temporary files. Nothing
    // more is printed: standard output may be the very thing that is stuck.
    scheduler.stop();
    reporter.erase_progress();
    return kExitSignalBase + end.interruptedBy;
  }
  return report_end(commandLine, run, end, planner, reporter, started);
}

// Lines lost on a full disk or a closed pipe are a failure of the run, not a
// silent loss; the conversions themselves have all been done by now.
int check_standard_output(int exitStatus) {
  flush_standard_output();
  if (std::ferror(stdout) == 0 && firstStandardOutputError == 0) {
    return exitStatus;
  }
  print_standard_output_error(firstStandardOutputError);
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
    // A pipe may be what is stuck; lines still held for it are given up.
    if (!platform::standard_output_is_pipe()) {
      std::fflush(stdout);
    }
    return exitStatus;
  }
  return check_standard_output(exitStatus);
}

}  // namespace sondrel
