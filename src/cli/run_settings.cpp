// What the command line asks of a run, read once.
#include "cli/run_settings.h"

#include <cmath>

namespace sondrel {

namespace {

// The one format -f names for every file: ADPCM without -f, and with auto
// until a file is judged.
VoxFormat named_format(const CommandLine& commandLine) {
  switch (commandLine.format.value_or(FormatChoice::adpcm)) {
    case FormatChoice::mulaw:
      return VoxFormat::mulaw;
    case FormatChoice::alaw:
      return VoxFormat::alaw;
    case FormatChoice::pcm8:
      return VoxFormat::pcm8;
    case FormatChoice::pcm16:
      return VoxFormat::pcm16;
    case FormatChoice::adpcmLowFirst:
      return VoxFormat::adpcmLowFirst;
    default:
      return VoxFormat::adpcm;
  }
}

// What both directions may do about their outputs.
OutputPolicy output_policy(const CommandLine& commandLine) {
  return {.keepDate = commandLine.keepDate,
          .skipIfUpToDate = commandLine.update && !commandLine.probe,
          .createFolders = commandLine.outputFolder.has_value(),
          .outputFolder = commandLine.outputFolder.value_or(""),
          .dryRun = commandLine.dryRun,
          .fromStandardInput = commandLine.fromStandardInput,
          .toStandardOutput = commandLine.toStandardOutput,
          .overwrite = commandLine.overwrite,
          .outputRate = commandLine.outputRate.value_or(0)};
}

ConversionSettings decoding_settings(const CommandLine& commandLine, bool at6000) {
  return {.removeDc = !commandLine.exact,
          .recordingRate = at6000 ? 6000 : 8000,
          .fitting = commandLine.resample   ? RateFitting::resample
                     : commandLine.keepRate ? RateFitting::keep
                                            : RateFitting::repeat,
          .outputRate = commandLine.outputRate.value_or(0),
          .rateFromContent = commandLine.rateFromContent,
          .output = output_policy(commandLine),
          .format = named_format(commandLine),
          .detectFormat = commandLine.format == FormatChoice::judgeEach || commandLine.probe,
          .checkAdpcm = !commandLine.format.has_value(),
          .force = commandLine.force,
          .probe = commandLine.probe,
          .outputType = output_type(commandLine),
          .kbps = commandLine.bitrate.value_or(0)};
}

EncodingSettings encoding_settings(const CommandLine& commandLine, bool at6000) {
  return {.rate = at6000 ? 6000 : 8000,
          .format = named_format(commandLine),
          .gain = std::pow(10.0, commandLine.gainDb / 20),
          .normalize = commandLine.normalize,
          .activeLevelDb = commandLine.levelDb,
          .trim = commandLine.trim,
          .effort = commandLine.effort.value_or(kDefaultEffort),
          .decoder = commandLine.decoder.value_or(DecoderTarget::both),
          .output = output_policy(commandLine)};
}

}  // namespace

RunSettings run_settings(const CommandLine& commandLine) {
  const bool at6000 = commandLine.rateArgument && reads_as_6000(*commandLine.rateArgument);
  return {.decoding = decoding_settings(commandLine, at6000),
          .encoding = encoding_settings(commandLine, at6000),
          .recordingRate = at6000 ? 6000 : 8000,
          .rateGiven = commandLine.rateArgument.has_value(),
          .rateNotUnderstood = commandLine.rateArgument && !commandLine.rateFromOption &&
                               !reads_as_known_rate(*commandLine.rateArgument),
          .inputExample = commandLine.encode ? "*.wav" : "*.vox"};
}

PlanSettings plan_settings(const CommandLine& commandLine) {
  // A probe makes no outputs, so no two can collide.
  return PlanSettings{commandLine.keepExtension || commandLine.probe
                          ? OutputNaming::keepExtension
                          : OutputNaming::replaceExtension,
                      commandLine.outputFolder,
                      commandLine.recursive,
                      output_type(commandLine),
                      commandLine.ignoreCase,
                      commandLine.outputRate.value_or(0)};
}

}  // namespace sondrel
