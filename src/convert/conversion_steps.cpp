// The steps every conversion shares: the checks before any work, and the output's end.
#include "convert/conversion_steps.h"

#include <array>
#include <cerrno>
#include <string_view>

#include "codecs/sample_layout.h"

namespace sondrel {

ConversionResult failed_result(int status, FailedStep step, const std::string& path, int error,
                               std::string detail) {
  ConversionResult result;
  result.status = status;
  result.failedStep = step;
  result.failedPath = path;
  result.error = error;
  result.detail = std::move(detail);
  return result;
}

std::optional<std::string> why_not_a_conversion_output(const std::string& path, OutputType type) {
  platform::File file;
  if (const int error = file.open_for_reading(path)) {
    return "it cannot be read: " + platform::error_text(error);
  }
  std::array<std::uint8_t, kLayoutBytes> head{};
  std::size_t bytesRead = 0;
  if (const int error = file.read(std::as_writable_bytes(std::span(head)), bytesRead)) {
    return "it cannot be read: " + platform::error_text(error);
  }
  if (bytesRead == 0) {
    return std::nullopt;  // nothing there to lose
  }
  const std::span<const std::uint8_t> bytes(head.data(), bytesRead);
  switch (type) {
    case OutputType::wave:
      if (const auto layout = wave_layout(bytes)) {
        if (is_conversion_layout(*layout)) return std::nullopt;
        return layout_difference(*layout);
      }
      return "not a WAVE file";
    case OutputType::flac:
      if (const auto layout = flac_layout(bytes)) {
        if (is_conversion_layout(*layout)) return std::nullopt;
        return layout_difference(*layout);
      }
      return "not a FLAC file";
    case OutputType::vox:
      break;
  }
  return "VOX data, which could be a recording";
}

namespace {

ConversionResult with_status(int status) {
  ConversionResult result;
  result.status = status;
  return result;
}

}  // namespace

std::optional<ConversionResult> check_standing(const std::string& inputPath,
                                               const std::string& outputPath,
                                               const OutputPolicy& policy, OutputType type) {
  const platform::OutputStanding standing =
      standing_of_output(inputPath, outputPath, policy.outputFolder);
  if (inputPath == outputPath || standing.sameFile) {
    if (!platform::names_existing_entry(inputPath)) {
      return failed_result(kConversionFailed, FailedStep::openInput, inputPath, ENOENT);
    }
    return with_status(kSkippedOwnInput);
  }
  // Through a link below the output folder, what stands there is not ours to
  // judge: creating the output fails on the link.
  const bool judged = !link_below_output_folder(outputPath, policy.outputFolder) &&
                      (standing.outputIsFile || platform::names_existing_entry(outputPath));
  if (!judged) {
    return std::nullopt;
  }
  // A VOX file never tells whether a conversion made it: only its date counts.
  const std::optional<std::string> foreign =
      type == OutputType::vox ? std::nullopt : why_not_a_conversion_output(outputPath, type);
  if (policy.skipIfUpToDate && standing.outputIsFile && standing.notOlder && !foreign) {
    return with_status(kUpToDate);
  }
  if (policy.overwrite) {
    return std::nullopt;
  }
  if (type == OutputType::vox) {
    return failed_result(kConversionFailed, FailedStep::exists, outputPath, EEXIST);
  }
  if (foreign && standing.outputIsFile) {
    return failed_result(kConversionFailed, FailedStep::notAnOutput, outputPath, EEXIST, *foreign);
  }
  return std::nullopt;
}

bool output_is_up_to_date(const std::string& inputPath, const std::string& outputPath,
                          const OutputPolicy& policy, OutputType type) {
  const platform::OutputStanding standing =
      standing_of_output(inputPath, outputPath, policy.outputFolder);
  return standing.outputIsFile && !standing.sameFile && standing.notOlder &&
         (type == OutputType::vox || !why_not_a_conversion_output(outputPath, type));
}

std::optional<ConversionResult> refuse_standard_output_as_input(const platform::File& input,
                                                                const std::string& inputPath) {
  if (!input.is_standard_output()) {
    return std::nullopt;
  }
  return failed_result(kConversionFailed, FailedStep::inputIsStandardOutput, inputPath, 0);
}

std::optional<ConversionResult> open_input(const std::string& inputPath, platform::File& input,
                                           std::uint64_t& bytes, platform::FileTime& modified) {
  if (const int error = input.open_for_reading(inputPath)) {
    return failed_result(kConversionFailed, FailedStep::openInput, inputPath, error);
  }
  if (auto refused = refuse_standard_output_as_input(input, inputPath)) {
    return refused;
  }
  if (const int error = input.status(bytes, modified)) {
    return failed_result(kConversionFailed, FailedStep::read, inputPath, error);
  }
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
    return failed_result(kConversionFailed, FailedStep::openOutput, outputPath, error);
  }
  if (policy.dryRun) {
    if (auto link = link_below_output_folder(outputPath, policy.outputFolder)) {
      return failed_result(kConversionFailed, FailedStep::linkBelowOutput, *link,
                           platform::kLinkBelowOutputFolder);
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
                                              const std::string& outputPath) {
  if (policy.toStandardOutput) {
    output.emplace(ToStandardOutput{});
  } else {
    output.emplace(outputPath, policy.outputFolder);
  }
  const int error = output->create(policy.createFolders);
  if (error == platform::kLinkBelowOutputFolder) {
    return failed_result(kConversionFailed, FailedStep::linkBelowOutput, output->failed_path(),
                         error);
  }
  if (error != 0) {
    return failed_result(kConversionFailed, FailedStep::openOutput, outputPath, error);
  }
  return std::nullopt;
}

std::optional<ConversionResult> finish_output(AtomicOutput& output, platform::File& input,
                                              const std::optional<platform::FileTime>& keepTime,
                                              bool replace, const std::string& outputPath) {
  if (keepTime) {
    if (const int error = output.set_modification_time(*keepTime)) {
      return failed_result(kConversionFailed, FailedStep::write, outputPath, error);
    }
  }
  input.close();
  if (const int error = output.close()) {
    return failed_result(kConversionFailed, FailedStep::close, outputPath, error);
  }
  const int error = replace ? output.publish() : output.publish_without_replacing();
  if (output.temporary_left()) {
    return failed_result(kConversionFailed, FailedStep::removeTemporary, output.temporary_path(),
                         error);
  }
  if (error == EEXIST && !replace) {
    return failed_result(kConversionFailed, FailedStep::exists, outputPath, EEXIST);
  }
  if (error != 0) {
    return failed_result(kConversionFailed, FailedStep::rename, outputPath, error);
  }
  return std::nullopt;
}

}  // namespace sondrel
