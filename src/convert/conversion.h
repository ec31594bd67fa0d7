// One conversion, in either direction: the sequence both share, each
// direction supplying only the steps that are its own.
#pragma once

#include <optional>
#include <string>

#include "convert/atomic_output.h"
#include "convert/conversion_result.h"
#include "convert/conversion_steps.h"
#include "convert/output_policy.h"

namespace sondrel {

// What a direction does with one file, step by step. Each step returns a
// result that ends the conversion (a failure, a refusal, a probe's answer,
// a dry run's plan), or nothing to go on.
class ConversionDirection {
 public:
  virtual ~ConversionDirection() = default;

  // The input, opened by the conversion; it outlives what the direction reads it with.
  OpenedInput& input() { return input_; }

  // Reads what tells what the opened input holds (the first chunk, the audio
  // file's header).
  virtual std::optional<ConversionResult> open(const std::string& inputPath) = 0;
  // What the input holds, into `planned`: a result to return when the file is
  // refused or only probed.
  virtual std::optional<ConversionResult> judge(const std::string& inputPath,
                                                ConversionResult& planned) = 0;
  // The direction's own checks before anything is written (a WAVE file's sizes).
  virtual std::optional<ConversionResult> check(const std::string& inputPath,
                                                ConversionResult& planned) = 0;
  // The work before the output exists: a first pass, the stages set up.
  virtual std::optional<ConversionResult> prepare(const std::string& inputPath) = 0;
  // Read -> stages -> write into the created output, up to the output's last
  // byte; `result` gets the sizes and what the stages saw.
  virtual std::optional<ConversionResult> run_stages(AtomicOutput& output,
                                                     const std::string& inputPath,
                                                     const std::string& outputPath,
                                                     ConversionResult& result) = 0;

 protected:
  OpenedInput input_;
};

// Converts `inputPath` into `outputPath` of `type`, in the direction given:
// standing -> open -> judge -> check before writing -> prepare -> create the
// output -> stages -> finish (date, close, publish). An existing output is
// replaced only when the whole new file has been written and closed; on every
// failure it is left as it was and no temporary file remains. Prints nothing.
ConversionResult run_conversion(const std::string& inputPath, const std::string& outputPath,
                                const OutputPolicy& policy, OutputType type,
                                ConversionDirection& direction);

}  // namespace sondrel
