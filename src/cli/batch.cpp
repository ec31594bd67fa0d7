// The batch front end: banner, usage, search, one conversion per found file, exit status.
#include "cli/batch.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "adpcm/stretch.h"
#include "cli/command_line.h"
#include "convert/convert_file.h"
#include "platform/platform.h"

#ifndef SONDREL_VERSION
#define SONDREL_VERSION "0.0.0"
#endif

namespace sondrel {

namespace {

constexpr const char* kUsageLines = "Usage: Sondrel filename [8000|6000]\nExample: Sondrel *.vox\n";

void print_banner() {
  std::printf("Sondrel " SONDREL_VERSION
              ": converts Dialogic VOX (4-bit ADPCM) recordings into 16-bit PCM WAVE files\n");
}

void print_help() {
  std::fputs(kUsageLines, stdout);
  std::printf(
      "\n"
      "Converts every ordinary file that matches filename into a WAVE file of the\n"
      "same name with the extension .wav, in the same directory.\n"
      "Quote a pattern ('*.vox') to let sondrel search for it, which works for any\n"
      "number of files; an unquoted pattern expanded by the shell works as well.\n"
      "The rate is the one the recordings were made at: 8000 (the default) or\n"
      "6000, which is stretched to last as long in the 8000 Hz output.\n"
      "An existing WAVE file is replaced only by a complete new one.\n"
      "\n"
      "The decoded sound passes through a gentle 5 Hz high-pass that removes the\n"
      "DC offset and slow drift of files from encoders that round differently and\n"
      "of recordings cut by an editor; telephone sound has nothing below 300 Hz.\n"
      "Use --exact for the standard decoder's output, bit for bit, e.g. to compare\n"
      "with another standard decoder or for data that is not sound.\n"
      "\n"
      "Options: -h, --help    this text\n"
      "         --exact       no high-pass: the standard decoder's exact samples\n"
      "         --version     the version\n"
      "         --            what follows is a name, even if it starts with '-'\n"
      "\n"
      "Exit status: 0 all files converted (or nothing matched), 1 some files failed,\n"
      "3 out of memory, 128+n stopped by signal n.\n");
}

std::vector<std::string> files_to_convert(const CommandLine& commandLine) {
  std::vector<std::string> files;
  for (const std::string& pattern : commandLine.patterns) {
    // A name the shell expanded is taken as it stands, even if it holds '[' or '*'.
    if (commandLine.patternsAreNames && platform::names_existing_entry(pattern)) {
      if (platform::is_ordinary_file(pattern)) {
        files.push_back(pattern);
      }
      continue;
    }
    std::vector<std::string> found = platform::find_files(pattern);
    files.insert(files.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
  }
  return files;
}

int convert_all(const std::vector<std::string>& files, const ConversionSettings& settings) {
  ConversionBuffers buffers;
  std::size_t failed = 0;
  for (const std::string& inputPath : files) {
    if (const int signalNumber = platform::pending_interrupt()) {
      return kExitSignalBase + signalNumber;
    }
    const int status = convert_file(inputPath, output_path_for(inputPath), settings, buffers);
    if (status == kInterrupted) {
      return kExitSignalBase + platform::pending_interrupt();
    }
    failed += status < 0 ? 1 : 0;
  }
  if (failed > 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "sondrel: %zu of %zu files failed\n", failed, files.size());
    return kExitSomeFilesFailed;
  }
  return kExitSuccess;
}

int run(int argc, const char* const* argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine commandLine = parse_command_line(arguments, platform::names_existing_entry);
  print_banner();
  if (commandLine.showHelp) {
    print_help();
    return kExitSuccess;
  }
  if (commandLine.showVersion) {
    std::printf("%s\n", SONDREL_VERSION);
    return kExitSuccess;
  }
  if (commandLine.patterns.empty()) {
    std::printf("\a%s", kUsageLines);
    return kExitSuccess;
  }
  // The whole list is taken before the first conversion, so that the outputs of
  // this run are never found and converted again.
  const std::vector<std::string> files = files_to_convert(commandLine);
  if (commandLine.rateArgument && reads_as_6000(*commandLine.rateArgument)) {
    g_stretch6000 = true;
    std::printf("nSamplesPerSec = 6000\n");
  }
  return convert_all(files, ConversionSettings{.removeDc = !commandLine.exact});
}

}  // namespace

int run_batch(int argc, const char* const* argv) {
  int exitStatus = kExitOutOfMemory;
  try {
    exitStatus = run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Every temporary output has been removed while the stack unwound.
    std::fflush(stdout);
    std::fputs("Abnormal program termination\n", stderr);
  }
  std::fflush(stdout);
  return exitStatus;
}

}  // namespace sondrel
