// Each file's lines once it is done, in input order, and the run's totals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/job_scheduler.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "cli/run_settings.h"

namespace sondrel {

// Prints each file's lines once it is done, in input order, and keeps the totals.
class Reporter {
 public:
  Reporter(bool quiet, const RunSettings& run)
      : quiet_(quiet),
        settings_(run.decoding),
        recordingRate_(run.recordingRate),
        inputExample_(run.inputExample),
        rateGiven_(run.rateGiven) {}

  // --probe -0: records for scripts, each ended by NUL, the name as it is.
  void end_probe_records_with_nul() { probeRecordsEndWithNul_ = true; }

  // False when the run must stop here: this file was interrupted.
  bool report(const JobOutcome& outcome);

  // `total` and `plannedBytes` are known once the whole batch is planned.
  void show_progress(std::optional<std::size_t> total, std::uint64_t bytesConverted,
                     std::optional<std::uint64_t> plannedBytes) {
    progress_.update(totals_.files, total, bytesConverted, plannedBytes);
  }
  bool shows_progress() const { return progress_.enabled(); }
  void erase_progress() { progress_.erase(); }
  void count_up_to_date() {
    ++totals_.upToDate;
    ++totals_.files;
  }
  // A failure that no file's line told of (the list could not be read to its end).
  void count_failed_file() {
    ++totals_.files;
    count_failure({});
  }
  const RunTotals& totals() const { return totals_; }

 private:
  void warn_about_the_format(const std::string& inputPath, const ConversionResult& result);
  void say_the_rate(const std::string& inputPath, const ConversionResult& result);

  // A failure, and the line that told of it, which the summary repeats.
  void count_failure(std::string line) {
    ++totals_.failed;
    if (!line.empty() && totals_.failedLines.size() < kFailuresNamed) {
      totals_.failedLines.push_back(std::move(line));
    }
  }

  bool quiet_;
  ConversionSettings settings_;
  int recordingRate_;
  std::string_view inputExample_;  // a pattern for the files the run takes, in hints
  bool rateGiven_;                 // the user named the rate, rather than taking 8000
  bool probeRecordsEndWithNul_ = false;
  RunTotals totals_;
  ProgressLine progress_;
};

}  // namespace sondrel
