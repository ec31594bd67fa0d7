// Each file's lines once it is done, in input order, and the run's totals.
#include "cli/reporter.h"

#include <cerrno>
#include <new>

namespace sondrel {

namespace {

// Below this, another reading is too faint a name to offer as --format.
constexpr double kHintConfidence = 0.6;

}  // namespace

bool Reporter::report(const JobOutcome& outcome) {
  progress_.erase();
  const PlannedFile& file = outcome.file;
  const ConversionResult& result = outcome.result;
  if (file.kind == PlannedFile::Kind::searchFailed) {
    ++totals_.files;
    count_failure(print_search_failure(file));
    return true;
  }
  if (file.kind == PlannedFile::Kind::badName) {
    ++totals_.files;
    count_failure(print_bad_listed_name(file));
    return true;
  }
  if (result.status == ConversionStatus::interrupted) {
    return false;  // an unfinished file gets no lines
  }
  if (outcome.outOfMemory) {
    if (!quiet_) print_progress(file.inputPath, file.outputPath);
    throw std::bad_alloc();  // ends the run as running out of memory does
  }
  if (settings_.probe && file.kind != PlannedFile::Kind::collision &&
      (result.status == ConversionStatus::converted ||
       result.status == ConversionStatus::notVoxData)) {
    print_probe(file.inputPath, result,
                settings_.rateFromContent ? result.recordingRate : recordingRate_,
                probeRecordsEndWithNul_);
    ++totals_.files;
    ++totals_.converted;
    return true;
  }
  if (result.failedStep == FailedStep::inputIsStandardError) keep_away_from_standard_error();
  // A file that is standard output itself gets no line there.
  const bool announced = !quiet_ && result.status != ConversionStatus::upToDate &&
                         result.failedStep != FailedStep::inputIsStandardOutput;
  if (announced) {
    print_progress(file.inputPath, file.outputPath);
  }
  ++totals_.files;
  if (file.kind == PlannedFile::Kind::collision) {
    count_failure(print_collision(file));
    return true;
  }
  switch (result.status) {
    case ConversionStatus::upToDate:
      ++totals_.upToDate;
      break;
    case ConversionStatus::skippedOwnInput:
      ++totals_.skipped;
      if (announced) print_result(file.inputPath, result);
      break;
    case ConversionStatus::converted:
      ++totals_.converted;
      totals_.bytesIn += result.inputBytes;
      totals_.bytesOut += result.outputBytes;
      if (announced && !settings_.output.dryRun) print_result(file.inputPath, result);
      if (result.clippedSamples > 0) ++totals_.clipped;
      warn_about_encoded_samples(file.inputPath, result);
      say_the_rate(file.inputPath, result);
      if (result.kbpsAsked != 0 && result.kbpsWritten != 0 &&
          result.kbpsWritten != result.kbpsAsked) {
        warn_bitrate_changed(file.inputPath, result.kbpsAsked, result.kbpsWritten);
      }
      break;
    default:
      count_failure(print_result(file.inputPath, result));
      if (result.failedStep == FailedStep::openInput && result.error == EISDIR) {
        note_folder_named(file.inputPath, inputExample_);
      }
      break;
  }
  warn_about_the_format(file.inputPath, result);
  return true;
}

void Reporter::warn_about_the_format(const std::string& inputPath, const ConversionResult& result) {
  if (!result.guess || result.status == ConversionStatus::notVoxData || result.labelledRate != 0) {
    return;
  }
  const FormatGuess& guess = *result.guess;
  if (settings_.detectFormat) {
    if (guess.tooShort || !guess.format || !is_confident(guess)) {
      warn_format_unclear(inputPath, guess);
    }
    return;
  }
  if (!settings_.checkAdpcm) {
    return;
  }
  // Without -f: a file converted as anything but ADPCM says so (a note, which
  // -q silences), and one converted as ADPCM that may be something else warns.
  if (result.format != VoxFormat::adpcm) {
    if (!quiet_) note_converted_as_other(inputPath, result.format);
  } else if (guess.tooShort) {
    if (guess.adpcmReadingIsNoise) warn_format_unclear(inputPath, guess);
  } else if (guess.format && guess.format != VoxFormat::adpcm &&
             guess.confidence < kHintConfidence) {
    // Another reading named this faintly is no format to send the user to:
    // following it turns a loud ADPCM recording into noise of half its length.
    warn_format_unclear(inputPath, guess);
  } else if (guess.format && guess.format != VoxFormat::adpcm &&
             guess.format != VoxFormat::adpcmLowFirst && !guess.adpcmReadingIsNoise) {
    // Its ADPCM reading sounds like something (a loud, clipped recording):
    // ADPCM it most likely is, and the other name is a second reading, not a
    // cure to offer. The other nibble order is the same codes in another
    // order, which its own look tells.
    warn_adpcm_won_a_tie(inputPath, *guess.format);
  } else if (guess.format != VoxFormat::adpcm) {
    warn_not_adpcm(inputPath, guess);
  } else if (guess.rival) {
    warn_adpcm_won_a_tie(inputPath, *guess.rival);
  }
}

// What the content says of the rate: with -r auto, a rate it could not
// tell; otherwise, a rate it plainly contradicts. Encodings hear nothing.
void Reporter::say_the_rate(const std::string& inputPath, const ConversionResult& result) {
  if (!result.heardRate) return;
  if (settings_.rateFromContent) {
    totals_.ratesHeard = true;
    ++(result.recordingRate == 6000 ? totals_.at6000 : totals_.at8000);
    if (!is_firm(*result.heardRate)) warn_rate_unclear(inputPath);
  } else if (is_firm(*result.heardRate) && result.heardRate->rate != result.recordingRate) {
    warn_rate_contradicted(inputPath, *result.heardRate->rate, result.recordingRate, rateGiven_);
  }
}

}  // namespace sondrel
