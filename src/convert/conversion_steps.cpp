// The steps every conversion shares: the checks before any work, and the output's end.
#include "convert/conversion_steps.h"

#include <array>
#include <cerrno>
#include <string_view>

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

std::optional<ConversionResult> needs_no_work(const platform::OutputStanding& standing,
                                              const std::string& inputPath,
                                              const std::string& outputPath, bool skipIfUpToDate) {
  ConversionResult result;
  if (inputPath == outputPath || standing.sameFile) {
    result.status = kSkippedOwnInput;
    return result;
  }
  if (skipIfUpToDate && standing.outputIsFile && standing.notOlder) {
    result.status = kUpToDate;
    return result;
  }
  return std::nullopt;
}

std::optional<ConversionResult> open_input(const std::string& inputPath, platform::File& input,
                                           std::uint64_t& bytes, platform::FileTime& modified) {
  if (const int error = input.open_for_reading(inputPath)) {
    return failed_result(kConversionFailed, FailedStep::openInput, inputPath, error);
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

bool starts_like_wave(const std::string& path) {
  platform::File file;
  if (file.open_for_reading(path) != 0) {
    return false;
  }
  std::array<std::byte, 12> head{};
  std::size_t bytesRead = 0;
  if (file.read(head, bytesRead) != 0 || bytesRead < head.size()) {
    return false;
  }
  const auto text = [&](std::size_t offset) {
    return std::string_view(reinterpret_cast<const char*>(head.data()) + offset, 4);
  };
  return (text(0) == "RIFF" || text(0) == "RIFX" || text(0) == "RF64") && text(8) == "WAVE";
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
