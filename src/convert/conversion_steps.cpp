// The steps every conversion shares: the checks before any work, and the output's end.
#include "convert/conversion_steps.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "codecs/container_signatures.h"
#include "codecs/sample_layout.h"
#include "convert/rate_fitting.h"

namespace sondrel {

namespace {

// Why a file that starts as a WAVE file does is no conversion output, when its
// format chunk could not be read.
std::string unread_wave_format(std::span<const std::uint8_t> bytes) {
  const auto starts = [&](std::string_view text) {
    return bytes.size() >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
  };
  if (starts("RIFX")) return "a big-endian WAVE file";
  if ((starts("RIFF") || starts("RF64")) && bytes.size() >= 12 && bytes[8] == 'W' &&
      bytes[9] == 'A' && bytes[10] == 'V' && bytes[11] == 'E') {
    return "a WAVE file whose format is not among its first " + std::to_string(kLayoutBytes) +
           " bytes";
  }
  return "not a WAVE file";
}

// The last `most` bytes of a file (all of it when shorter), or nothing when
// they cannot be read.
std::optional<std::vector<std::uint8_t>> file_tail(platform::File& file, std::uint64_t fileBytes,
                                                   std::size_t most) {
  std::vector<std::uint8_t> tail(
      static_cast<std::size_t>(std::min<std::uint64_t>(fileBytes, most)));
  std::size_t bytesRead = 0;
  if (file.read_at(fileBytes - tail.size(), std::as_writable_bytes(std::span(tail)), bytesRead) !=
      0) {
    return std::nullopt;
  }
  tail.resize(bytesRead);
  return tail;
}

// True when an output of `type` may have lost its end: a WAVE file shorter
// than its RIFF size, an MP3 file shorter than its Info tag says, an Ogg Opus
// stream that stops inside a page or before its last, a FLAC stream that
// stops inside a frame or before the frame holding the last of its samples;
// or one whose header gives no length to hold it to (the largest sizes of a
// WAVE header written to a pipe, no Info tag, no count of samples, or a
// header cut off before it says).
bool not_known_whole(platform::File& file, std::span<const std::uint8_t> head,
                     std::uint64_t fileBytes, OutputType type) {
  switch (type) {
    case OutputType::wave:
    case OutputType::mp3: {
      const std::optional<std::uint64_t> end =
          type == OutputType::wave ? riff_file_end(head) : mp3_stream_end(head);
      return !end || fileBytes < *end;
    }
    case OutputType::opus: {
      const auto tail = file_tail(file, fileBytes, kOggPageMostBytes);
      return !tail || !ogg_stream_ends_whole(*tail);
    }
    case OutputType::flac: {
      const std::optional<FlacLength> length = flac_length(head);
      if (!length || length->samples == 0) return true;
      const std::size_t most =
          length->mostFrameBytes != 0 ? std::size_t{length->mostFrameBytes} : kFlacTailBytes;
      const auto tail = file_tail(file, fileBytes, most);
      return !tail || !flac_stream_ends_whole(*tail, *length);
    }
    case OutputType::vox:
      return false;
  }
  return false;
}

}  // namespace

ExistingFile judge_existing_file(const std::string& path, OutputType type,
                                 std::uint32_t outputRate) {
  platform::File file;
  std::array<std::uint8_t, kLayoutBytes> head{};
  std::size_t bytesRead = 0;
  int error = file.open_for_reading(path);
  if (error == 0) error = file.read(std::as_writable_bytes(std::span(head)), bytesRead);
  if (error == platform::kNotOrdinaryFile) {
    return {ExistingFile::Kind::foreign, "not an ordinary file"};
  }
  if (error != 0) {
    return {ExistingFile::Kind::foreign,
            "it could not be read to tell: " + platform::error_text(error)};
  }
  if (bytesRead == 0) {
    return {ExistingFile::Kind::empty, {}};  // nothing there to lose
  }
  const std::span<const std::uint8_t> bytes(head.data(), bytesRead);
  std::uint64_t fileBytes = 0;
  platform::FileTime modified;
  const bool sized = file.status(fileBytes, modified) == 0;
  std::optional<SampleLayout> layout;
  std::string unread;
  switch (type) {
    case OutputType::wave:
      layout = wave_layout(bytes);
      unread = unread_wave_format(bytes);
      break;
    case OutputType::flac:
      layout = flac_layout(bytes);
      unread = "not a FLAC file";
      break;
    case OutputType::mp3:
      layout = mp3_layout(bytes);
      unread = "not an MP3 file";
      break;
    case OutputType::opus:
      layout = opus_layout(bytes);
      unread = "not an Ogg Opus file";
      break;
    case OutputType::vox:
      // VOX data has no header to tell a conversion output from a recording by.
      return {ExistingFile::Kind::foreign, "VOX data, which may be a recording"};
  }
  if (!layout) return {ExistingFile::Kind::foreign, unread};
  if (is_conversion_layout(*layout, outputRate)) {
    ExistingFile output{ExistingFile::Kind::conversionOutput, {}};
    output.mayBeCutShort = !sized || not_known_whole(file, bytes, fileBytes, type);
    return output;
  }
  ExistingFile foreign{ExistingFile::Kind::foreign, layout_difference(*layout)};
  if (is_conversion_layout(*layout, layout->sampleRate)) foreign.otherRate = layout->sampleRate;
  return foreign;
}

namespace {

// What the start of a file says it is, if it is plainly no VOX data.
std::string_view container_of(const std::string& path) {
  platform::File file;
  std::array<std::uint8_t, kSignatureBytes> head{};
  std::size_t bytesRead = 0;
  if (file.open_for_reading(path) != 0 ||
      file.read(std::as_writable_bytes(std::span(head)), bytesRead) != 0) {
    return {};
  }
  return recognise_container(std::span(head).first(bytesRead)).value_or(std::string_view{});
}

}  // namespace

namespace {

// The rate a WAVE file of tag 0x17 at `inputPath` is written at, when its
// header gives a rate of its own (not 6000 or 8000); else 0.
std::uint32_t labelled_output_rate(const std::string& inputPath, OutputType type) {
  platform::File file;
  std::array<std::uint8_t, kSignatureBytes> head{};
  std::size_t bytesRead = 0;
  if (file.open_for_reading(inputPath) != 0 ||
      file.read(std::as_writable_bytes(std::span(head)), bytesRead) != 0) {
    return 0;
  }
  const std::optional<LabelledVox> labelled = find_labelled_vox(std::span(head).first(bytesRead));
  if (!labelled || labelled->sampleRate == 6000 || labelled->sampleRate == 8000) return 0;
  return plan_rates(labelled->sampleRate, 0, RateFitting::repeat, type).outputRate;
}

// What stands under the output's name, judged against the rate this input's
// output is written at: --output-rate's, or a labelled input's own. The
// input's header is read only for a file that differs by its rate alone.
ExistingFile judge_for_input(const std::string& inputPath, const std::string& outputPath,
                             OutputType type, std::uint32_t& outputRate) {
  ExistingFile existing = judge_existing_file(outputPath, type, outputRate);
  if (existing.kind == ExistingFile::Kind::foreign && existing.otherRate != 0 && outputRate == 0 &&
      labelled_output_rate(inputPath, type) == existing.otherRate) {
    outputRate = existing.otherRate;
    existing = judge_existing_file(outputPath, type, outputRate);
  }
  return existing;
}

// An output that counts as up to date: a whole conversion output (for VOX,
// whose data never tells, any file but an empty one) that bears the input's
// very time when dates are kept (a restored older input, or an output dated
// ahead, is not the one it was made from), or is not older when they are not.
bool counts_as_up_to_date(const platform::OutputStanding& standing, const ExistingFile& existing,
                          const OutputPolicy& policy, OutputType type) {
  if (!standing.outputIsFile || standing.sameFile) return false;
  const bool datesKept = policy.keepDate && !policy.fromStandardInput;
  if (datesKept ? !standing.sameTime : !standing.notOlder) return false;
  if (existing.kind == ExistingFile::Kind::conversionOutput) return !existing.mayBeCutShort;
  return type == OutputType::vox && existing.kind != ExistingFile::Kind::empty;
}

// Named like its own output: skipped, unless it is no file at all (missing, a
// dangling link, a folder, a FIFO), which fails as it would when opened.
ConversionResult own_input(const std::string& inputPath, OutputType type) {
  platform::File input;
  if (const int error = input.open_for_reading(inputPath)) {
    return failed_result(FailedStep::openInput, inputPath, error);
  }
  input.close();
  ConversionResult skipped = result_with_status(ConversionStatus::skippedOwnInput);
  // Named like its own output, a WAVE or FLAC file is most often audio that
  // was meant to be encoded: the line says so.
  if (type != OutputType::vox) skipped.refusedAs = container_of(inputPath);
  return skipped;
}

}  // namespace

std::optional<ConversionResult> check_standing(const std::string& inputPath,
                                               const std::string& outputPath,
                                               const OutputPolicy& policy, OutputType type,
                                               Replacing& replacing) {
  replacing = {};
  // An input that is no file (a device, a pipe, a folder) fails to open with
  // its own cause, which says more than anything standing under its output's name.
  // An ordinary file, the usual input, is told by one stat; only another
  // answer asks whether anything stands there at all.
  if (!policy.fromStandardInput && !platform::is_ordinary_file(inputPath) &&
      platform::names_existing_entry(inputPath)) {
    return std::nullopt;
  }
  if (inputPath == outputPath) {
    return own_input(inputPath, type);
  }
  // Nothing under the output's name, not even a link: it cannot be the input,
  // and there is nothing to judge. This one lookup settles most files.
  if (!platform::names_existing_entry(outputPath)) {
    return std::nullopt;
  }
  const platform::OutputStanding standing =
      standing_of_output(inputPath, outputPath, policy.outputFolder);
  if (standing.sameFile) {
    return own_input(inputPath, type);
  }
  // Through a link below the output folder, what stands there is not ours to
  // judge: creating the output fails on the link.
  if (link_below_output_folder(outputPath, policy.outputFolder)) {
    return std::nullopt;
  }
  // Only what stood there now may be replaced: a file that appears under the
  // name while this one is converted is left alone, and one that changes is
  // judged again before it is replaced.
  replacing.allowed = true;
  if (!policy.overwrite && standing.outputIsFile) replacing.judged = standing.stamp;
  replacing.outputRate = policy.outputRate;
  // A link is replaced, not followed; a folder fails the rename.
  const bool judged =
      standing.outputIsFile || (!platform::is_link(outputPath) && !platform::is_folder(outputPath));
  if (!judged) {
    return std::nullopt;
  }
  const ExistingFile existing = judge_for_input(inputPath, outputPath, type, replacing.outputRate);
  if (policy.skipIfUpToDate && counts_as_up_to_date(standing, existing, policy, type)) {
    return result_with_status(ConversionStatus::upToDate);
  }
  if (policy.overwrite || existing.kind == ExistingFile::Kind::empty) {
    return std::nullopt;
  }
  // Protected by its owner, even an earlier output is kept: the protection
  // says so more plainly than its header can.
  if (existing.kind == ExistingFile::Kind::conversionOutput) {
    if (!standing.writeProtected) return std::nullopt;
    return failed_result(FailedStep::writeProtected, outputPath, EACCES);
  }
  if (type == OutputType::vox) {
    return failed_result(FailedStep::exists, outputPath, EEXIST);
  }
  return failed_result(FailedStep::notAnOutput, outputPath, EEXIST, existing.why);
}

bool output_is_up_to_date(const std::string& inputPath, const std::string& outputPath,
                          const OutputPolicy& policy, OutputType type) {
  const platform::OutputStanding standing =
      standing_of_output(inputPath, outputPath, policy.outputFolder);
  std::uint32_t outputRate = policy.outputRate;
  return counts_as_up_to_date(standing, judge_for_input(inputPath, outputPath, type, outputRate),
                              policy, type);
}

std::optional<ConversionResult> refuse_standard_output_as_input(const platform::File& input,
                                                                const std::string& inputPath) {
  if (input.is_standard_output()) {
    return failed_result(FailedStep::inputIsStandardOutput, inputPath, 0);
  }
  if (input.is_standard_error()) {
    return failed_result(FailedStep::inputIsStandardError, inputPath, 0);
  }
  return std::nullopt;
}

std::optional<ConversionResult> open_input(const std::string& inputPath, OpenedInput& input) {
  if (const int error = input.file.open_for_reading(inputPath)) {
    return failed_result(FailedStep::openInput, inputPath, error);
  }
  if (auto refused = refuse_standard_output_as_input(input.file, inputPath)) {
    return refused;
  }
  // The open looked at the file already: its size and time are what it saw.
  if (const int error = input.file.opened_status(input.bytes, input.time)) {
    return failed_result(FailedStep::read, inputPath, error);
  }
  return std::nullopt;
}

std::optional<ConversionResult> open_standard_input(const std::string& inputPath,
                                                    OpenedInput& input) {
  input.file.use_standard_input();
  if (auto refused = refuse_standard_output_as_input(input.file, inputPath)) {
    return refused;
  }
  if (!input.file.ordinary_file_position(input.start)) {
    input.lengthKnown = false;
    return std::nullopt;
  }
  if (const int error = input.file.status(input.bytes, input.time)) {
    return failed_result(FailedStep::read, inputPath, error);
  }
  input.bytes -= std::min(input.bytes, input.start);
  return std::nullopt;
}

std::optional<std::string> link_below_output_folder(const std::string& outputPath,
                                                    const std::string& trustedFolder) {
  if (trustedFolder.empty() || !outputPath.starts_with(trustedFolder)) {
    return std::nullopt;
  }
  // Each folder ends at a separator; what follows the last one is the output's own name.
  for (std::size_t partEnd = trustedFolder.size() + 1; partEnd < outputPath.size(); ++partEnd) {
    if (!platform::is_path_separator(outputPath[partEnd]) ||
        platform::is_path_separator(outputPath[partEnd - 1])) {
      continue;
    }
    std::string folder = outputPath.substr(0, partEnd);
    if (platform::is_link(folder)) {
      return folder;
    }
  }
  return std::nullopt;
}

std::optional<ConversionResult> refuse_output(const std::string& outputPath,
                                              const OutputPolicy& policy) {
  if (const int error = platform::check_new_name(outputPath)) {
    return failed_result(FailedStep::openOutput, outputPath, error);
  }
  if (policy.dryRun) {
    if (auto link = link_below_output_folder(outputPath, policy.outputFolder)) {
      return failed_result(FailedStep::linkBelowOutput, *link, platform::kLinkBelowOutputFolder);
    }
  }
  return std::nullopt;
}

platform::OutputStanding standing_of_output(const std::string& inputPath,
                                            const std::string& outputPath,
                                            const std::string& trustedFolder) {
  if (!trustedFolder.empty() &&
      (link_below_output_folder(outputPath, trustedFolder) || platform::is_link(outputPath))) {
    return {};
  }
  return platform::output_standing(inputPath, outputPath);
}

std::optional<ConversionResult> check_before_writing(const ConversionResult& planned,
                                                     const std::string& outputPath,
                                                     const OutputPolicy& policy) {
  if (policy.toStandardOutput) {
    return std::nullopt;
  }
  if (auto refused = refuse_output(outputPath, policy)) {
    return refused;
  }
  if (!policy.dryRun) {
    return std::nullopt;
  }
  return planned;
}

std::optional<ConversionResult> create_output(std::optional<AtomicOutput>& output,
                                              const OutputPolicy& policy,
                                              const std::string& outputPath,
                                              bool withoutReplacing) {
  if (policy.toStandardOutput) {
    output.emplace(ToStandardOutput{});
  } else {
    output.emplace(outputPath, policy.outputFolder);
  }
  const int error = output->create(policy.createFolders, withoutReplacing);
  if (error == platform::kLinkBelowOutputFolder) {
    return failed_result(FailedStep::linkBelowOutput, output->failed_path(), error);
  }
  if (error != 0) {
    return failed_result(FailedStep::openOutput, outputPath, error);
  }
  return std::nullopt;
}

namespace {

// A file that changed under the output's name since it was judged, judged
// again: what stands there now is replaced only if it may be.
std::optional<ConversionResult> judge_again(const Replacing& replacing,
                                            const std::string& outputPath, OutputType type) {
  if (!replacing.judged) return std::nullopt;
  const std::optional<platform::FileStamp> now = platform::file_stamp(outputPath);
  if (!now || *now == *replacing.judged) return std::nullopt;
  const ExistingFile existing = judge_existing_file(outputPath, type, replacing.outputRate);
  if (existing.kind == ExistingFile::Kind::foreign) {
    return failed_result(FailedStep::notAnOutput, outputPath, EEXIST, existing.why);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ConversionResult> finish_output(AtomicOutput& output, platform::File& input,
                                              const std::optional<platform::FileTime>& keepTime,
                                              const Replacing& replacing,
                                              const std::string& outputPath, OutputType type) {
  if (keepTime) {
    if (const int error = output.set_modification_time(*keepTime)) {
      return failed_result(FailedStep::write, outputPath, error);
    }
  }
  input.close();
  if (const int error = output.close()) {
    return failed_result(FailedStep::close, outputPath, error);
  }
  if (replacing.allowed) {
    if (auto refused = judge_again(replacing, outputPath, type)) return refused;
  }
  const int error = replacing.allowed ? output.publish() : output.publish_without_replacing();
  if (output.temporary_left()) {
    return failed_result(FailedStep::removeTemporary, output.temporary_path(), error);
  }
  if (error == EEXIST && !replacing.allowed) {
    return failed_result(FailedStep::exists, outputPath, EEXIST);
  }
  if (error != 0) {
    return failed_result(FailedStep::rename, outputPath, error);
  }
  return std::nullopt;
}

}  // namespace sondrel
