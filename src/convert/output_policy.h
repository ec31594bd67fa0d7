// What a conversion may do about its output, the same in both directions.
#pragma once

#include <cstdint>
#include <string>

namespace sondrel {

// What an output file holds.
enum class OutputType { wave, flac, vox, mp3, opus };

struct OutputPolicy {
  // The output gets the input's modification time, so that it sorts with the
  // recording and an update can tell what is new.
  bool keepDate = false;
  // Leave an output that exists and is not older than its input as it is.
  bool skipIfUpToDate = false;
  // Make the output's folder, and those above it, when they are missing.
  bool createFolders = false;
  // The output folder the user named, if any: the folders below it are entered
  // without following links.
  std::string outputFolder = {};
  // Check everything that can be checked without writing, then stop.
  bool dryRun = false;
  // The input is standard input, whatever its name says.
  bool fromStandardInput = false;
  // The output goes to standard output: nothing is created, dated or renamed.
  bool toStandardOutput = false;
  // Replace a file under the output's name even when it is no conversion output
  // (a studio master beside its prompt, a recording): otherwise the input fails.
  bool overwrite = false;
  // --output-rate: a WAVE or FLAC file at this rate, as well as at 8000 or
  // 6000, counts as a conversion output; 0 for none.
  std::uint32_t outputRate = 0;
};

}  // namespace sondrel
