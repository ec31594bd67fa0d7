// The options sondrel takes, in one table: the parser walks it, and --help and
// the bash completion are written from it.
#include "cli/option_table.h"

#include <algorithm>
#include <array>

namespace sondrel {

namespace {

using enum Option;
using enum Direction;

constexpr std::array kOptions = {
    OptionInfo{rate, "-r", "--rate", "N", "8000, 6000 or auto", both,
               "the recordings' rate: 8000 (or 8), 6000 (or 6),\nor auto: each file's as it "
               "sounds",
               "8000 6000 auto"},
    OptionInfo{outputDir, "-o", "--output-dir", "DIR", "a folder", both,
               "outputs go under DIR (created as needed), not\nbeside their inputs", "<folder>"},
    OptionInfo{recursive, "-R", "--recursive", "", "", both,
               "match the pattern's last part in its folder and\nevery folder below; with -o the "
               "tree is mirrored",
               ""},
    OptionInfo{
        ignoreCase, "-i", "--ignore-case", "", "", both,
        "patterns match names whatever their case (*.vox\ntakes X.VOX); always so on Windows", ""},
    OptionInfo{filesFrom, "", "--files-from", "FILE", "a file, or - for input", both,
               "convert the names in FILE, one per line (- reads\nstandard input); they are never "
               "patterns",
               "<file>"},
    OptionInfo{null, "-0", "--null", "", "", both,
               "the names in FILE end with NUL (find -print0);\nwith --probe, its records end with "
               "NUL",
               ""},
    OptionInfo{update, "-u", "--update", "", "", both,
               "skip inputs whose output is not older than them", ""},
    OptionInfo{dryRun, "-n", "--dry-run", "", "", both,
               "say what would be converted; write nothing", ""},
    OptionInfo{jobs, "-j", "--jobs", "N", "a number of files", both,
               "convert N files at once (default: one per processor)", "<jobs>"},
    OptionInfo{quiet, "-q", "--quiet", "", "", both, "print only failures and warnings", ""},
    OptionInfo{format, "-f", "--format", "F",
               "adpcm, mulaw, alaw, pcm8, pcm16, adpcm-swapped or auto", both,
               "what the files hold: adpcm, mulaw, alaw, pcm8, pcm16,\nadpcm-swapped (low "
               "nibble first), or auto to judge\neach file by its content; without it, ADPCM "
               "unless\nthat reading is noise and another plainly fits",
               "adpcm mulaw alaw pcm8 pcm16 adpcm-swapped auto"},
    OptionInfo{probe, "", "--probe", "", "", decoding,
               "print what each file holds; convert nothing", ""},
    OptionInfo{force, "", "--force", "", "", decoding,
               "convert even a file that starts like a WAVE, MP3 or\nother container, which is "
               "otherwise refused",
               ""},
    OptionInfo{noKeepDate, "", "--no-keep-date", "", "", both,
               "outputs get the time of conversion, not the input's", ""},
    OptionInfo{keepExtension, "", "--keep-extension", "", "", both,
               "keep the whole name: msg.001 gives msg.001.wav", ""},
    OptionInfo{exact, "", "--exact", "", "", decoding,
               "no high-pass: the standard decoder's exact samples", ""},
    OptionInfo{resample, "", "--resample", "", "", decoding,
               "6000 Hz recordings are resampled to 8000 Hz, for\nclean sound, instead of "
               "repeating every third sample;\nfor listening at 8000 Hz it is the better choice",
               ""},
    OptionInfo{keepRate, "", "--keep-rate", "", "", decoding,
               "6000 Hz recordings stay at 6000 Hz: the WAVE file is\nlabelled so and holds the "
               "samples as decoded",
               ""},
    OptionInfo{toStdout, "-c", "--stdout", "", "", both,
               "write the one input's output to standard output;\nthe input - reads standard "
               "input and writes there too",
               ""},
    OptionInfo{outputType, "", "--to", "TYPE", "wav, flac, mp3 or opus", decoding,
               "write TYPE files: wav (the default), flac, the\nsame samples in less room, or "
               "mp3 or opus (Ogg\nOpus), smaller still, for mail and the web",
               "wav flac mp3 opus"},
    OptionInfo{outputRate, "", "--output-rate", "HZ", "a rate from 8000 to 48000 Hz", decoding,
               "resample every file to HZ (8000 to 48000) from the\nrate it was recorded at; "
               "for speech recognisers:\n--output-rate 16000",
               "16000 8000 11025 22050 44100 48000"},
    OptionInfo{bitrate, "", "--bitrate", "KBPS", "kilobits per second", decoding,
               "the bit rate of --to mp3 (default 32) or opus\n(default 16), in kb/s",
               "16 24 32 48 64"},
    OptionInfo{encode, "-e", "--encode", "", "", both,
               "encode audio files into VOX instead of decoding", ""},
    OptionInfo{gain, "", "--gain", "DB", "decibels, as in -6 or 3.5", encoding,
               "change the level by DB decibels (-96 to 96)", "-6 -3 3 6"},
    OptionInfo{normalize, "", "--normalize", "", "", encoding,
               "put each file's peak at -1 dBFS (before --gain)", ""},
    OptionInfo{level, "", "--level", "DB", "dBov, from -60 to 0, as in -26", encoding,
               "put each file's active speech level (ITU-T P.56)\nat DB dBov (-60 to 0), instead "
               "of its peak",
               "-26 -20"},
    OptionInfo{trim, "", "--trim", "", "", encoding,
               "leave out the silence at both ends, keeping 50 ms\nnext to the speech", ""},
    OptionInfo{
        effort, "", "--effort", "N", "0, 1, 2 or 3", encoding,
        "how hard ADPCM encoding looks ahead for each code:\n0 (nearest code, fastest) to 3; "
        "default 2",
        "0 1 2 3"},
    OptionInfo{decoder, "", "--decoder", "D", "standard, multiplication or both", encoding,
               "the ADPCM decoders the codes are chosen for:\nstandard (telephony hardware), "
               "multiplication\n(most software), or both (default; standard with\n--effort 0); "
               "standard gains 0.1 dB on hardware\nand loses about 12 dB in software players",
               "standard multiplication both"},
    OptionInfo{overwrite, "", "--overwrite", "", "", both,
               "replace an existing file that is no conversion\noutput (any .vox; a .wav or .flac "
               "that is not\n16-bit mono at 8000 or 6000 Hz), which is\notherwise left alone and "
               "the input fails",
               ""},
    OptionInfo{help, "-h", "--help", "", "", both, "this text", ""},
    OptionInfo{version, "", "--version", "", "", both, "the version", ""},
    OptionInfo{endOfOptions, "", "--", "", "", both,
               "what follows is a name, even if it starts with '-'", ""},
};

// Where --help's descriptions start, after "Options: " and the heading.
constexpr std::size_t kHelpIndent = 9;
constexpr std::size_t kHeadingWidth = 21;

}  // namespace

std::span<const OptionInfo> option_table() { return kOptions; }

const OptionInfo& info_of(Option option) {
  return *std::find_if(kOptions.begin(), kOptions.end(),
                       [option](const OptionInfo& info) { return info.option == option; });
}

std::string option_heading(const OptionInfo& info) {
  std::string heading;
  if (!info.shortName.empty()) {
    heading.append(info.shortName).append(", ");
  }
  heading.append(info.longName);
  if (!info.value.empty()) {
    heading.append(" ").append(info.value);
  }
  return heading;
}

std::string options_help() {
  std::string text;
  for (const OptionInfo& info : kOptions) {
    std::string heading = option_heading(info);
    heading.resize(std::max(kHeadingWidth, heading.size() + 1), ' ');
    text += text.empty() ? "Options: " : std::string(kHelpIndent, ' ');
    text += heading;
    for (const char character : info.help) {
      text += character;
      if (character == '\n') text += std::string(kHelpIndent + kHeadingWidth, ' ');
    }
    text += '\n';
  }
  return text;
}

std::string bash_completion() {
  std::string script =
      "# bash completion for sondrel: its options, the values they take, and file names.\n"
      "# Written by the build from the program's table of options.\n"
      "_sondrel() {\n"
      "  local current previous\n"
      "  current=${COMP_WORDS[COMP_CWORD]}\n"
      "  previous=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "  case $previous in\n";
  std::string everyOption;
  for (const OptionInfo& info : kOptions) {
    std::string names(info.longName);
    if (!info.shortName.empty()) names = std::string(info.shortName) + " | " + names;
    for (const std::string_view name : {info.shortName, info.longName}) {
      if (name.empty()) continue;
      everyOption += everyOption.empty() ? "" : " ";
      everyOption += name;
    }
    if (info.value.empty()) continue;
    std::string offer;
    if (info.completion == "<folder>") {
      offer = "compgen -d -- \"$current\"";
    } else if (info.completion == "<file>") {
      offer = "compgen -f -- \"$current\"";
    } else if (info.completion == "<jobs>") {
      offer = "compgen -W \"$(seq 1 \"$(nproc 2>/dev/null || echo 4)\")\" -- \"$current\"";
    } else {
      offer = "compgen -W '" + std::string(info.completion) + "' -- \"$current\"";
    }
    script += "    " + names + ")\n      mapfile -t COMPREPLY < <(" + offer +
              ")\n      return\n      ;;\n";
  }
  script +=
      "  esac\n"
      "  if [[ $current == -* ]]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W '" +
      everyOption +
      "' -- \"$current\")\n"
      "    return\n"
      "  fi\n"
      "  mapfile -t COMPREPLY < <(compgen -f -- \"$current\")\n"
      "}\n"
      "complete -o filenames -F _sondrel sondrel\n";
  return script;
}

}  // namespace sondrel
