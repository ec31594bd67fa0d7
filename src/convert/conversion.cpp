// One conversion, in either direction.
#include "convert/conversion.h"

#include "convert/conversion_steps.h"

namespace sondrel {

ConversionResult run_conversion(const std::string& inputPath, const std::string& outputPath,
                                const OutputPolicy& policy, OutputType type,
                                ConversionDirection& direction) {
  // Standard output has nothing standing under a name.
  Replacing replacing;
  if (!policy.toStandardOutput) {
    if (auto answer = check_standing(inputPath, outputPath, policy, type, replacing)) {
      return *answer;
    }
  }
  // A VOX file has no header that tells a conversion output from a recording:
  // an encoding replaces only with --overwrite, whatever stood there at first.
  if (type == OutputType::vox) {
    replacing = {.allowed = policy.overwrite, .judged = std::nullopt, .outputRate = 0};
  }
  OpenedInput& input = direction.input();
  if (auto failed = policy.fromStandardInput ? open_standard_input(inputPath, input)
                                             : open_input(inputPath, input)) {
    return *failed;
  }
  if (auto failed = direction.open(inputPath)) {
    return *failed;
  }
  ConversionResult result;
  if (auto answer = direction.judge(inputPath, result)) {
    return *answer;
  }
  if (auto answer = direction.check(inputPath, result)) {
    return *answer;
  }
  if (auto answer = check_before_writing(result, outputPath, policy)) {
    return *answer;
  }
  if (auto failed = direction.prepare(inputPath)) {
    return *failed;
  }
  std::optional<AtomicOutput> output;
  if (auto failed = create_output(output, policy, outputPath, !replacing.allowed)) {
    return *failed;
  }
  if (auto failed = direction.run_stages(*output, inputPath, outputPath, result)) {
    return *failed;
  }
  const bool keepDate = policy.keepDate && !policy.fromStandardInput;
  const auto keepTime = keepDate ? std::optional(input.time) : std::nullopt;
  if (auto failed = finish_output(*output, input.file, keepTime, replacing, outputPath, type)) {
    return *failed;
  }
  return result;
}

}  // namespace sondrel
