// What the command line asks of a run, read once: each direction's settings,
// the recordings' rate and the planner's settings.
#pragma once

#include <string_view>

#include "cli/batch_plan.h"
#include "cli/command_line.h"
#include "convert/convert_file.h"
#include "convert/encode_file.h"

namespace sondrel {

struct RunSettings {
  ConversionSettings decoding;
  EncodingSettings encoding;
  // The recordings' rate as the command line gives it: 6000 or 8000 (also
  // with -r auto, which each file's result overrides).
  int recordingRate = 8000;
  // The user named the rate, rather than taking 8000.
  bool rateGiven = false;
  // A rate argument that is neither 6000 nor 8000: the files are converted at
  // 8000 Hz, which may not be what was asked.
  bool rateNotUnderstood = false;
  // What the run's inputs are usually named, for hints.
  std::string_view inputExample;
};

// The run's settings, with the rate argument read once.
RunSettings run_settings(const CommandLine& commandLine);

// How the planner names and finds the run's files.
PlanSettings plan_settings(const CommandLine& commandLine);

}  // namespace sondrel
