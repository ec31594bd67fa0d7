// The command line end to end, each row its own case: arguments, files before, status, messages,
// files after.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <regex>
#include <string_view>

#include "codecs/format_detection.h"
#include "codecs/rate_detection.h"
#include "rate_corpus.h"
#include "run_program.h"
#include "test_support.h"

namespace sondrel {
namespace {

using testing::read_file;
using testing::summary_line;
using testing::TemporaryDirectory;
using testing::write_file;

// One entry of a directory tree: a path and what stands there.
struct Entry {
  // Relative to the row's temporary directory. Entries are made in the order listed, and a folder
  // entry makes one level only, so a parent has to come before what stands in it.
  std::string path;
  // One string holds both kind and content, so a row's entries and the result of snapshot() can be
  // compared as plain text. The prefixes "file:" and "link:" both have five characters, which is
  // why create() cuts either with substr(5); a prefix of another length would need its own cut.
  std::string what;  // "file:<bytes>", "folder", "fifo", "socket" or "link:<target>"
};

// The bytes may hold NULs or be empty: file("a.wav", "") is an empty file, not a missing one.
Entry file(const std::string& path, const std::string& bytes) { return {path, "file:" + bytes}; }
Entry folder(const std::string& path) { return {path, "folder"}; }
Entry fifo(const std::string& path) { return {path, "fifo"}; }
Entry socket_file(const std::string& path) { return {path, "socket"}; }
// The target is stored as written and not checked, so a link may dangle or lead out of the
// directory, as the one to /dev/zero does.
Entry link(const std::string& path, const std::string& target) { return {path, "link:" + target}; }

// The seed decides the bytes, so a row can name its input again by number. When two inputs compete
// for one output, wav8(2) under x.wav tells that the file came from vox(2) and not from vox(1).
std::string vox(std::uint32_t seed) { return testing::random_vox(300, seed); }
// The last argument chooses stretching: wav8 is what an input becomes at 8000 Hz, wav6 what it
// becomes when recorded at 6000 Hz. Rows pair them by seed, so vox(1) converted at 6000 Hz is
// expected as wav6(1).
std::string wav8(std::uint32_t seed) { return testing::expected_wave_file(vox(seed), false); }
std::string wav6(std::uint32_t seed) { return testing::expected_wave_file(vox(seed), true); }

// The text of one successful conversion, without the banner. A failed one begins with the same
// "input -> output" line but goes on with a message that ends in a bell, which the rows write out
// themselves.
std::string converted(const std::string& input, const std::string& output) {
  return input + " -> " + output + " : \n OK.\n";
}

// Returns void because the ASSERT macros can only be used in such a function. A failed ASSERT
// leaves create() alone; the test body that called it goes on.
void create(const std::filesystem::path& root, const Entry& entry) {
  const std::filesystem::path path = root / entry.path;
  if (entry.what.starts_with("file:")) {
    write_file(path, entry.what.substr(5));
  } else if (entry.what == "folder") {
    std::filesystem::create_directory(path);
  } else if (entry.what == "fifo") {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  } else if (entry.what == "socket") {
    // bind() is what makes the socket's file. Closing the handle leaves that file in place with
    // nobody listening, which is all a row needs.
    const int handle = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array, so a long temporary path would not fit. The comparison is
    // strict to leave the last byte for the NUL: `address` starts zeroed and copy() adds none
    // itself.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(handle);
  } else {
    // Whatever is none of the kinds above is taken for a link, so a mistyped kind would become a
    // link to the text after its fifth character.
    std::filesystem::create_symlink(entry.what.substr(5), path);
  }
}

// Everything under `root`, described as create() takes it.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  // Sorted by path, so the order in which the file system lists entries does not matter. Paths are
  // relative to `root` and never begin with "./": an output the program calls "./-x.wav" has the
  // key "-x.wav".
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().lexically_relative(root).string();
    // symlink_status() describes the link itself; status() would follow it and report a link to a
    // folder as a folder. The iterator does not enter linked folders either, so with a link "b" to
    // "a" the files are listed once, under "a".
    const auto status = entry.symlink_status();
    if (std::filesystem::is_symlink(status)) {
      entries[path] = "link:" + std::filesystem::read_symlink(entry.path()).string();
    } else if (std::filesystem::is_directory(status)) {
      entries[path] = "folder";
    } else if (std::filesystem::is_fifo(status)) {
      entries[path] = "fifo";
    } else if (std::filesystem::is_socket(status)) {
      entries[path] = "socket";
    } else {
      // What is left is read as an ordinary file. FIFOs have to be sorted out before this point,
      // because opening one for reading waits until somebody writes to it.
      entries[path] = "file:" + read_file(entry.path());
    }
  }
  return entries;
}

// The last field of a row, set by the few rows that need special surroundings. RowHolds turns it
// into the place standard output goes to, or into the user and folder permissions the program runs
// with.
enum class Mode {
  plain,
  outputToFullDisk,  // standard output is /dev/full
  lockedFolder,      // the folder "locked" cannot be read by the user running sondrel
};

// RowHolds takes a snapshot once `before` has been made, lays `created` over it and requires the
// directory to equal the result after the run. A file that vanishes, changes or is left behind
// without being listed therefore fails the row. There is no field to say that a file is expected
// to disappear.
struct Row {
  const char* name;
  std::vector<Entry> before;
  std::vector<std::string> arguments;
  int status;
  // nullopt leaves standard output unchecked, while an empty string demands that nothing follows
  // the banner.
  std::optional<std::string> standardOutput;  // exact, after the banner
  // The whole output has to match, so an empty string demands silence. Stars, plus signs and
  // brackets meant literally need a backslash, written twice in C++. A dot matches one character
  // but no line end, so `.*\n` covers the rest of exactly one line.
  std::string standardError;                  // a regular expression for all of it
  // A path listed with the content it already had in `before` only stresses that it is kept, as
  // p.wav with "notes" does.
  std::vector<Entry> created = {};            // new or replaced; everything else stays as it was
  Mode mode = Mode::plain;
};

// Compared exactly as part of standard output, so nothing in it is escaped. It fits only a run in
// which x.VOX has won the name x.wav.
const std::string kCollision =
    " is failed: its output 'x.wav' belongs to 'x.VOX' in this run; "
    "--keep-extension gives each its own name, or another -o DIR parts them\a\n";
// With ".v" the input name has 255 characters, the usual limit for a file name; with ".wav" the
// output name has 257. The input can thus be made and opened while its output cannot.
const std::string kLongName(253, 'n');
// Beyond the usual limit of 255 characters on its own, so looking it up fails with an error other
// than "no such file".
const std::string kLongFolder(300, 'f');
// 5000 folder levels with a wildcard in each, 10005 characters in all. A search that called itself
// once per level without a bound could use up the stack.
std::string too_deep_pattern() {
  std::string pattern;
  for (int level = 0; level < 5000; ++level) pattern += "*/";
  return pattern + "x.vox";
}

// The length 16 is given because the header contains NUL bytes, at which a plain C string would
// end. Random bytes follow where the format's fields would stand: the file only has to look like a
// WAVE file from its first bytes.
const std::string kWaveFile = std::string("RIFF\x24\x10\0\0WAVEfmt ", 16) + vox(7);
// Whole lines are added until there are at least 6000 bytes, so the text never breaks off inside a
// line.
std::string text_file() {
  std::string text;
  while (text.size() < 6000) text += "Caller 0042, queue 3, waited 00:02:14; voicemail left.\n";
  return text;
}
const std::string kText = text_file();
// Uniform noise from a set seed, made into a string because file contents are strings here. The
// rows expect the detector to recognise no format in it.
std::string noise_bytes() {
  const auto bytes = testing::random_bytes(6000, 3);
  return {bytes.begin(), bytes.end()};
}
const std::string kNoise = noise_bytes();
// The rows expect this to be recognised as ADPCM, while no recording rate can be heard firmly in
// it: with -r auto it falls back to 8000 Hz.
const std::string kAdpcm = testing::random_vox(12000, 5);

// Speech in the formats users keep as .vox besides ADPCM and G.711.
std::vector<std::int16_t> speech_piece() {
  const std::vector<std::int16_t> speech = testing::load_speech_fixture("english");
  // At most 16000 samples, or all of them if the recording is shorter; without the min the end
  // iterator could run past the vector. The signed type is the one that ssize() and iterator
  // arithmetic use.
  return {speech.begin(), speech.begin() + std::min<std::ptrdiff_t>(16000, std::ssize(speech))};
}
std::string pcm8_of(const std::vector<std::int16_t>& samples) {
  std::string bytes;
  for (const std::int16_t sample : samples) {
    // Adding 128 before the shift rounds to the nearest step of 256, and the second 128 moves
    // silence to the middle of the unsigned range. So 0 becomes 128 and -32768 becomes 0. For
    // 32767 the shift gives 32895 >> 8 = 128, which the clamp holds at 127, so the byte is 255 and
    // does not wrap to 0.
    bytes += static_cast<char>(std::clamp((sample + 128) >> 8, -128, 127) + 128);
  }
  return bytes;
}
std::string pcm16_of(const std::vector<std::int16_t>& samples) {
  std::string bytes;
  for (const std::int16_t sample : samples) {
    // Made unsigned first, so that the shift for the high byte brings in zeros. For example, -2 is
    // 0xFFFE and gives the bytes FE, FF.
    const auto bits = static_cast<std::uint16_t>(sample);
    bytes += static_cast<char>(bits & 0xFF);
    bytes += static_cast<char>(bits >> 8);
  }
  return bytes;
}
std::string adpcm_of(const std::vector<std::int16_t>& samples) {
  // A byte holds two codes, so the string is half as long as the list of samples.
  const std::vector<std::uint8_t> bytes = testing::nearest_code_vox(samples);
  return {bytes.begin(), bytes.end()};
}
std::string nibbles_swapped(std::string bytes) {
  for (char& byte : bytes) {
    const auto value = static_cast<std::uint8_t>(byte);
    // The unsigned value keeps the right shift from bringing in sign bits, and the inner cast
    // drops what the left shift pushes above eight bits: 0x7F gives 0x7F7, of which 0xF7 remains.
    // Swapping twice gives the starting bytes again.
    byte = static_cast<char>(static_cast<std::uint8_t>(value << 4 | value >> 4));
  }
  return bytes;
}
// Speech, not a tone: a tone's bytes are structured under several readings,
// and ADPCM wins such a tie.
const std::string kMuLaw = testing::g711_compress(speech_piece(), VoxFormat::mulaw);
// The speech constants all hold the same piece of sound, so rows that compare formats differ in
// the coding alone.
const std::string kALaw = testing::g711_compress(speech_piece(), VoxFormat::alaw);
const std::string kPcm8 = pcm8_of(speech_piece());
const std::string kPcm16 = pcm16_of(speech_piece());
const std::string kAdpcmSpeech = adpcm_of(speech_piece());
// Built from the constant before it. Globals of one file are initialised in the order they are
// written, so this has to stay below kAdpcmSpeech.
const std::string kLowFirst = nibbles_swapped(kAdpcmSpeech);

// `bytes` must be 4 at most, since a 32-bit value cannot be shifted by 32 or more. As an example,
// 505 in two bytes gives F9 01.
std::string little_endian(std::uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
  return text;
}
// Three decimals, as in the seconds column of probe_line(). It serves the row whose duration is
// counted at 6000 Hz, which probe_line() cannot give.
std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// A WAVE file of format tag 0x17 around `data`, with a chunk after the data
// that is no sound.
std::string labelled_vox(const std::string& data, std::uint32_t rate) {
  // The fields add up to the 20 bytes announced for this chunk: 2 + 2 + 4 + 4 + 2 + 2 + 2 + 2. The
  // fourth, bytes per second, is rate / 2 because at four bits a sample one byte holds two
  // samples: 3000 at 6000 Hz.
  const std::string format = little_endian(0x17, 2) + little_endian(1, 2) + little_endian(rate, 4) +
                             little_endian(rate / 2, 4) + little_endian(256, 2) +
                             little_endian(4, 2) + little_endian(2, 2) + little_endian(505, 2);
  const std::string list = "LISTxxxx";
  // The size before `data` tells a reader where the sound ends. The rows expect a conversion of
  // `data` alone, so decoding on to the end of the file would add samples made from the LIST chunk
  // and fail them. No pad byte is written, so `data` needs an even length, as RIFF chunks start at
  // even offsets.
  std::string body = "WAVEfmt " + little_endian(20, 4) + format + "data" +
                     little_endian(static_cast<std::uint32_t>(data.size()), 4) + data + "LIST" +
                     little_endian(8, 4) + "INFOabcd";
  return "RIFF" + little_endian(static_cast<std::uint32_t>(body.size()), 4) + body;
}
// Joined from std::string pieces because it holds NUL bytes: 4 + 1 + 3 + 4 + 208 = 220 bytes. Its
// first word is "VOX ", so the name and the start of the file both suggest VOX data although it
// holds no sound.
const std::string kVoxelModel =
    std::string("VOX ") + '\x96' + std::string(3, '\0') + "MAIN" + std::string(208, '\0');

// The --probe line of a file, from the detector itself: the test checks the wiring.
std::string probe_line(const std::string& name, const std::string& bytes) {
  const FormatGuess guess =
      detect_format(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  // When no format is recognised, the rest of the line is worked out as for ADPCM, so an "unknown"
  // file still gets a duration and perhaps a rate.
  const VoxFormat format = guess.format.value_or(VoxFormat::adpcm);
  // Indexed by the enum's value, so the words have to stand in the order of VoxFormat. A format
  // added there needs a word here, or the lookup would read past the array.
  constexpr const char* kWords[] = {"adpcm", "mulaw", "alaw", "pcm8", "pcm16", "adpcm-swapped"};
  const char* word = guess.format ? kWords[static_cast<std::size_t>(format)] : "unknown";
  // The rate is judged from the decoded sound, so it depends on the format chosen above. The "?"
  // stays when no rate is heard.
  const RateGuess heard = hear_rate(testing::decoded_as(bytes, format));
  char rate[32] = "?";
  if (heard.rate) std::snprintf(rate, sizeof rate, "%d %.2f", *heard.rate, heard.confidence);
  char line[256];
  // Six columns parted by tabs. The seconds are counted at 8000 Hz whatever rate is heard: the
  // 12000 samples of kShortTones6000 show as 1.500, not 2.000. Of the remarks, "too short to tell"
  // goes before "unclear"; a confident guess leaves the column empty but keeps its tab, so the
  // rate stays in the sixth place.
  std::snprintf(line, sizeof line, "%s\t%s\t%.2f\t%.3f\t%s\t%s\n", name.c_str(), word,
                guess.confidence, static_cast<double>(samples_in(format, bytes.size())) / 8000.0,
                guess.tooShort        ? "too short to tell"
                : is_confident(guess) ? ""
                                      : "unclear",
                rate);
  return line;
}

// Every line end is replaced, so one call can turn several records at once. A name that itself
// contains a line end must not be passed through here, as it would be altered too.
std::string with_nul_ends(std::string lines) {
  std::replace(lines.begin(), lines.end(), '\n', '\0');
  return lines;
}

// Recordings whose rate their tones tell plainly, and one whose rate nothing
// tells. The tones last long enough (3 s or more once read at 8000 Hz) for a
// conversion at a given rate to hear them.
const std::string kTones6000 = testing::adpcm_bytes(testing::dtmf_sequence(6000, 4.5));
const std::string kTones8000 = testing::adpcm_bytes(testing::dtmf_sequence(8000, 3));
// 2 s at 6000 Hz, 1.5 s once read at 8000: too short to hear but for --probe
// and -r auto, which name it 6000 firmly (rate_detection_test.cpp).
const std::string kShortTones6000 = testing::adpcm_bytes(testing::dtmf_sequence(6000, 2));

// The rate the content sounds recorded at: said by --probe, said against the
// rate asked, and used by -r auto.
std::vector<Row> heard_rate_rows() {
  // Only the start of the warning, because the advice after it differs: "add 6000" when no rate
  // was on the command line, "give 6000" when another one was.
  const std::string hint6000 = "sondrel: warning: 't6.vox' sounds recorded at 6000 Hz, not 8000; ";
  // A given or default rate is kept even when the sound contradicts it; that draws a warning and
  // leaves the status at 0. Length decides whether the sound is judged: kTones6000 has 27000
  // samples, 3.375 s at 8000 Hz, while kShortTones6000 with 1.5 s passes in silence. With -r auto
  // the heard rate is used, and the summary counts by rate: t8.vox and the undecided x.vox make "2
  // at 8000 Hz", t6.vox the one at 6000. As a last argument auto is an unknown rate, which gives
  // 8000 Hz and status 1.
  return {
      {"--probe says the rate each file sounds recorded at",
       {file("t6.vox", kTones6000), file("t8.vox", kTones8000), file("x.vox", kAdpcm)},
       {"--probe", "*.vox"},
       0,
       probe_line("t6.vox", kTones6000) + probe_line("t8.vox", kTones8000) +
           probe_line("x.vox", kAdpcm),
       ""},
      {"a file that plainly sounds recorded at 6000 Hz is converted as asked, with a warning",
       {file("t6.vox", kTones6000), file("t8.vox", kTones8000)},
       {"*.vox"},
       0,
       converted("t6.vox", "t6.wav") + converted("t8.vox", "t8.wav"),
       hint6000 + "add 6000 \\(or -r auto\\)\n" + summary_line(2, 0),
       {file("t6.wav", testing::expected_wave_file(kTones6000, false)),
        file("t8.wav", testing::expected_wave_file(kTones8000, false))}},
      {"a rate given against the content is used, with a warning",
       {file("t8.vox", kTones8000)},
       {"-q", "-r", "6000", "t8.vox"},
       0,
       "",
       "sondrel: warning: 't8.vox' sounds recorded at 8000 Hz, not 6000; give 8000 \\(or -r "
       "auto\\)\n",
       {file("t8.wav", testing::expected_wave_file(kTones8000, true))}},
      {"8000 given against the content: give 6000",
       {file("t6.vox", kTones6000)},
       {"-q", "t6.vox", "8000"},
       0,
       "",
       hint6000 + "give 6000 \\(or -r auto\\)\n",
       {file("t6.wav", testing::expected_wave_file(kTones6000, false))}},
      {"the rate the content agrees with draws no warning",
       {file("t6.vox", kTones6000)},
       {"-q", "-r", "6000", "t6.vox"},
       0,
       "",
       "",
       {file("t6.wav", testing::expected_wave_file(kTones6000, true))}},
      {"a conversion at a given rate does not hear a file under 3 s, nor warns of it",
       {file("s6.vox", kShortTones6000)},
       {"-q", "s6.vox"},
       0,
       "",
       "",
       {file("s6.wav", testing::expected_wave_file(kShortTones6000, false))}},
      {"--probe hears a file under 3 s all the same",
       {file("s6.vox", kShortTones6000)},
       {"--probe", "s6.vox"},
       0,
       probe_line("s6.vox", kShortTones6000),
       ""},
      {"-r auto takes each file at the rate it sounds recorded at, 8000 when unsure",
       {file("t6.vox", kTones6000), file("t8.vox", kTones8000), file("x.vox", kAdpcm)},
       {"-r", "auto", "*.vox"},
       0,
       converted("t6.vox", "t6.wav") + converted("t8.vox", "t8.wav") + converted("x.vox", "x.wav"),
       "sondrel: warning: 'x.vox': its rate is not heard firmly; converted at 8000 Hz\n"
       "sondrel: 3 files: 3 converted, 0 skipped, 0 up to date, 0 failed; 2 at 8000 Hz, 1 at "
       "6000 Hz; [^\n]*\n",
       {file("t6.wav", testing::expected_wave_file(kTones6000, true)),
        file("t8.wav", testing::expected_wave_file(kTones8000, false)),
        file("x.wav", testing::expected_wave_file(kAdpcm, false))}},
      {"-r auto is for decoding alone",
       {file("a.wav", kWaveFile)},
       {"-e", "-r", "auto", "a.wav"},
       2,
       "",
       "sondrel: rate 'auto' is for converting VOX files: an encoding is made at 8000 or "
       "6000\nTry 'sondrel --help'\n"},
      {"auto is a rate for -r only: as a last argument it is an unknown rate",
       {file("t6.vox", kTones6000)},
       {"-q", "t6.vox", "auto"},
       1,
       "",
       "sondrel: warning: rate 'auto' is neither 8000 nor 6000; converting at 8000 Hz\n" +
           hint6000 + "give 6000 \\(or -r auto\\)\n",
       {file("t6.wav", testing::expected_wave_file(kTones6000, false))}},
  };
}

// Nothing the user owns is overwritten by the run itself.
std::vector<Row> output_rows() {
  // The first input in the run's order gets a contested output; the others fail and the status is
  // 1. A pattern's names come in byte order, capitals before small letters: x.VOX, x.v, x.vox, so
  // x.wav holds vox(2). In the link rows the output paths a/x.wav and b/x.wav differ as text, so
  // the collision shows only to a check that knows both folders are one. Naming one input in three
  // ways is no collision: it is converted once and, as a run of one file, prints no summary.
  return {
      {"x.vox, x.VOX and x.v give one output: the first keeps it",
       {file("x.vox", vox(1)), file("x.VOX", vox(2)), file("x.v", vox(3))},
       {"x*"},
       1,
       converted("x.VOX", "x.wav") + "x.v -> x.wav : \nConvert 'x.v'" + kCollision +
           "x.vox -> x.wav : \nConvert 'x.vox'" + kCollision,
       summary_line(3, 2),
       {file("x.wav", wav8(2))}},
      {"one name from two folders into one output folder: the hint keeps their folders",
       {folder("a"), folder("b"), file("a/msg0001.vox", vox(1)), file("b/msg0001.vox", vox(2))},
       {"-o", "out", "a/*.vox", "b/*.vox"},
       1,
       converted("a/msg0001.vox", "out/msg0001.wav") +
           "b/msg0001.vox -> out/msg0001.wav : \nConvert 'b/msg0001.vox' is failed: its output "
           "'out/msg0001.wav' belongs to 'a/msg0001.vox' in this run; -R, or a list of "
           "relative names, keeps their folders\a\n",
       summary_line(2, 1),
       {folder("out"), file("out/msg0001.wav", wav8(1))}},
      {"one folder by two names (a link): the collision is seen on -j 1",
       {folder("a"), link("b", "a"), file("a/x.vox", vox(1)), file("a/x.v", vox(2))},
       {"-j1", "a/x.vox", "b/x.v"},
       1,
       converted("a/x.vox", "a/x.wav") +
           "b/x.v -> b/x.wav : \nConvert 'b/x.v' is failed: its output 'b/x.wav' belongs to "
           "'a/x.vox' in this run; --keep-extension gives each its own name, or another -o DIR "
           "parts them\a\n",
       summary_line(2, 1),
       {file("a/x.wav", wav8(1))}},
      {"one folder by two names (a link): the collision is seen on -j 2 alike",
       {folder("a"), link("b", "a"), file("a/x.vox", vox(1)), file("a/x.v", vox(2))},
       {"-j2", "a/x.vox", "b/x.v"},
       1,
       converted("a/x.vox", "a/x.wav") +
           "b/x.v -> b/x.wav : \nConvert 'b/x.v' is failed: its output 'b/x.wav' belongs to "
           "'a/x.vox' in this run; --keep-extension gives each its own name, or another -o DIR "
           "parts them\a\n",
       summary_line(2, 1),
       {file("a/x.wav", wav8(1))}},
      {"a call recorder's numbered files collide",
       {file("msg.001", vox(1)), file("msg.002", vox(2)), file("msg.003", vox(3))},
       {"msg.*"},
       1,
       std::nullopt,
       summary_line(3, 2),
       {file("msg.wav", wav8(1))}},
      {"--keep-extension gives each its own output",
       {file("msg.001", vox(1)), file("msg.002", vox(2)), file("msg.003", vox(3))},
       {"--keep-extension", "msg.*"},
       0,
       converted("msg.001", "msg.001.wav") + converted("msg.002", "msg.002.wav") +
           converted("msg.003", "msg.003.wav"),
       summary_line(3, 0),
       {file("msg.001.wav", wav8(1)), file("msg.002.wav", wav8(2)), file("msg.003.wav", wav8(3))}},
      {"the same input matched three times is converted once",
       {file("x.vox", vox(1))},
       {"*.vox", "x.vox", "./x.vox"},
       0,
       converted("x.vox", "x.wav"),
       "",
       {file("x.wav", wav8(1))}},
      {"an output name too long for the file system fails before writing",
       {file(kLongName + ".v", vox(1))},
       {"*.v"},
       1,
       kLongName + ".v -> " + kLongName + ".wav : \nOpen '" + kLongName +
           ".wav' is failed! File name too long\a\n",
       summary_line(1, 1)}};
}

// Options: unknown ones are errors; names with a dash stay reachable.
std::vector<Row> option_rows() {
  // A usage error has status 2, an empty standard output and no new file, so a.vox stays
  // unconverted although its pattern is valid. Options are recognised after the pattern too. Names
  // that begin with a dash are reached after `--` or through `./`, and the snapshot lists either
  // output as "-x.wav". `-6` is an argument in spite of its dash: as a rate it is neither 8000 nor
  // 6000, so the file is converted at 8000 Hz with a warning and status 1.
  return {{"an unknown option is a usage error",
           {file("a.vox", vox(1))},
           {"-z", "*.vox"},
           2,
           "",
           "sondrel: unknown option '-z' .*\nTry 'sondrel --help'\n"},
          {"an unknown option never eats the word after it",
           {file("a.vox", vox(1)), folder("out")},
           {"--out", "out", "*.vox"},
           2,
           "",
           "sondrel: unknown option '--out' .*\nTry 'sondrel --help'\n"},
          {"-v after the pattern is a usage error",
           {file("a.vox", vox(1))},
           {"*.vox", "-v"},
           2,
           "",
           "sondrel: unknown option '-v' .*\nTry 'sondrel --help'\n"},
          {"a name with a leading dash after --",
           {file("-x.vox", vox(1))},
           {"--", "-x.vox"},
           0,
           converted("-x.vox", "-x.wav"),
           "",
           {file("-x.wav", wav8(1))}},
          {"a name with a leading dash as ./",
           {file("-x.vox", vox(1))},
           {"./-x.vox"},
           0,
           converted("./-x.vox", "./-x.wav"),
           "",
           {file("-x.wav", wav8(1))}},
          {"-6 is an argument: a rate that reads as 8000",
           {file("a.vox", vox(1))},
           {"*.vox", "-6"},
           1,
           converted("a.vox", "a.wav"),
           "sondrel: warning: rate '-6' is neither 8000 nor 6000; converting at 8000 Hz\n",
           {file("a.wav", wav8(1))}}};
}

// Names that are no ordinary file fail with their cause.
std::vector<Row> name_rows() {
  // The input is examined before its output: the FIFO p.vox fails as such although a p.wav with
  // notes stands in the way, and an absent missing.wav fails as missing, not as its own output. A
  // program that tried to read a FIFO or /dev/zero might never end, which RowHolds would see as a
  // timeout. A pattern without matches leaves the status at 0, a missing name makes it 1. In the
  // bracket rows rec1.vox is a decoy: taken as a pattern, rec[1].vox would match it, but the
  // existing file of that exact name has to win.
  return {
      {"a missing name",
       {file("a.vox", vox(1))},
       {"b.vox"},
       1,
       "b.vox -> b.wav : \nOpen 'b.vox' is failed! No such file or directory\a\n",
       summary_line(1, 1)},
      {"a missing name that would be its own output fails as missing",
       {},
       {"missing.wav"},
       1,
       "missing.wav -> missing.wav : \nOpen 'missing.wav' is failed! No such file or "
       "directory\a\n",
       summary_line(1, 1)},
      {"a folder named alone, with a hint",
       {folder("calls"), file("calls/a.vox", vox(1))},
       {"calls"},
       1,
       "calls -> calls.wav : \nOpen 'calls' is failed! Is a directory\a\n",
       "sondrel: 'calls' is a folder; to convert the files in it, name them: 'calls/\\*\\.vox'\n" +
           summary_line(1, 1)},
      {"a FIFO named directly neither hangs nor converts",
       {fifo("p.vox"), file("a.vox", vox(1))},
       {"p.vox", "a.vox", "8000"},
       1,
       "p.vox -> p.wav : \nOpen 'p.vox' is failed! Not an ordinary file\a\n" +
           converted("a.vox", "a.wav"),
       summary_line(2, 1),
       {file("a.wav", wav8(1))}},
      {"a device-like input is named as such, before what stands under its output's name",
       {fifo("p.vox"), file("p.wav", "notes")},
       {"p.vox"},
       1,
       "p.vox -> p.wav : \nOpen 'p.vox' is failed! Not an ordinary file\a\n",
       summary_line(1, 1),
       {file("p.wav", "notes")}},
      {"a socket named directly",
       {socket_file("s.vox")},
       {"s.vox"},
       1,
       "s.vox -> s.wav : \nOpen 's.vox' is failed! Not an ordinary file\a\n",
       summary_line(1, 1)},
      {"a link to /dev/zero named directly",
       {link("zero.vox", "/dev/zero")},
       {"zero.vox"},
       1,
       "zero.vox -> zero.wav : \nOpen 'zero.vox' is failed! Not an ordinary file\a\n",
       summary_line(1, 1)},
      {"a dangling link named directly",
       {link("dead.vox", "gone.vox")},
       {"dead.vox"},
       1,
       "dead.vox -> dead.wav : \nOpen 'dead.vox' is failed! No such file or directory\a\n",
       summary_line(1, 1)},
      {"a pattern that matches nothing stays a success, with a note",
       {file("a.wav", "not an input")},
       {"*.vox", "6000"},
       0,
       "nSamplesPerSec = 6000\n",
       "sondrel: nothing matches '\\*\\.vox'\n"},
      {"a pattern in a missing folder says so",
       {},
       {"calls/*.vox"},
       0,
       "",
       "sondrel: nothing matches 'calls/\\*\\.vox': no folder 'calls'\n"},
      {"an existing name with brackets is that file, quoted",
       {file("rec[1].vox", vox(1)), file("rec1.vox", vox(2))},
       {"rec[1].vox"},
       0,
       converted("rec[1].vox", "rec[1].wav"),
       "",
       {file("rec[1].wav", wav8(1))}},
      {"an existing name with brackets is that file, in an expanded list",
       {file("rec[1].vox", vox(1)), file("rec1.vox", vox(2)), file("other.vox", vox(3))},
       {"other.vox", "rec[1].vox"},
       0,
       converted("other.vox", "other.wav") + converted("rec[1].vox", "rec[1].wav"),
       summary_line(2, 0),
       {file("other.wav", wav8(3)), file("rec[1].wav", wav8(1))}},
      {"an existing name with brackets is that file, after --",
       {file("rec[1].vox", vox(1)), file("rec1.vox", vox(2))},
       {"--", "rec[1].vox", "6000"},
       0,
       "nSamplesPerSec = 6000\n" + converted("rec[1].vox", "rec[1].wav"),
       "",
       {file("rec[1].wav", wav6(1))}}};
}

// A search that cannot be done fails with its cause.
std::vector<Row> search_rows() {
  // A failed search counts as one failed item: the unreadable folder and open/b.vox make two, one
  // of them failed, and b.vox is converted all the same. The message gives the pattern as typed
  // and, where one folder is to blame, that folder. The last row needs Mode::lockedFolder because
  // a test run as root could read the folder in spite of its permissions.
  return {
      {"a folder name longer than the system allows",
       {file("a.vox", vox(1))},
       {kLongFolder + "/*.vox"},
       1,
       "Search '" + kLongFolder + "/*.vox' is failed: '" + kLongFolder +
           "': File name too long\a\n",
       summary_line(1, 1)},
      {"a pattern too deep to search does not crash",
       {file("a.vox", vox(1))},
       {too_deep_pattern()},
       1,
       "Search '" + too_deep_pattern() + "' is failed: Too many folder levels with wildcards\a\n",
       summary_line(1, 1)},
      {"an unreadable folder fails the search there; the rest goes on",
       {folder("locked"), file("locked/a.vox", vox(1)), folder("open"), file("open/b.vox", vox(2))},
       {"*/*.vox"},
       1,
       "Search '*/*.vox' is failed: 'locked': Permission denied\a\n" +
           converted("open/b.vox", "open/b.wav"),
       summary_line(2, 1),
       {file("open/b.wav", wav8(2))},
       Mode::lockedFolder}};
}

// Lost console lines are a failure; the conversions still happen.
std::vector<Row> console_rows() {
  // Every write to /dev/full fails for want of space, so there is no standard output to compare.
  // What counts is the status 1, the message on standard error and a complete a.wav: a lost
  // progress line must not stop the work.
  return {{"standard output on a full disk",
           {file("a.vox", vox(1))},
           {"*.vox"},
           1,
           std::nullopt,
           "sondrel: write error on standard output: No space left on device\n",
           {file("a.wav", wav8(1))},
           Mode::outputToFullDisk}};
}

// The rate is never lost or guessed silently.
std::vector<Row> rate_rows() {
  // The rate stands last. `6` and `6000` both mean 6000 Hz, and " 6k" does too, since strtol skips
  // the blank and stops at the k. A folder named 6000, a pattern without matches or a missing name
  // before the rate changes nothing, while names such as 0008.vox stay names. The line
  // "nSamplesPerSec = 6000" is expected at 6000 Hz only. An unknown rate or an extra argument
  // still lets the files be converted, with a warning and status 1; a bad or absent value for -r
  // stops the run with status 2.
  return {
      {"-r sets the rate",
       {file("a.vox", vox(1))},
       {"-r", "6000", "*.vox"},
       0,
       "nSamplesPerSec = 6000\n" + converted("a.vox", "a.wav"),
       "",
       {file("a.wav", wav6(1))}},
      {"--rate=6 with an expanded list",
       {file("a.vox", vox(1)), file("b.vox", vox(2))},
       {"--rate=6", "a.vox", "b.vox"},
       0,
       "nSamplesPerSec = 6000\n" + converted("a.vox", "a.wav") + converted("b.vox", "b.wav"),
       summary_line(2, 0),
       {file("a.wav", wav6(1)), file("b.wav", wav6(2))}},
      {"-r never eats a folder name",
       {folder("calls"), file("calls/a.vox", vox(1))},
       {"-r", "calls"},
       2,
       "",
       "sondrel: invalid rate 'calls' for '-r': use 8000, 6000 or auto\nTry 'sondrel --help'\n"},
      {"-r without a value",
       {file("a.vox", vox(1))},
       {"*.vox", "-r"},
       2,
       "",
       "sondrel: option '-r' needs a value: 8000, 6000 or auto\nTry 'sondrel --help'\n"},
      {"a folder named like the rate does not hide the rate",
       {folder("6000"), file("6000/a.vox", vox(1))},
       {"6000/*.vox", "6000"},
       0,
       "nSamplesPerSec = 6000\n" + converted("6000/a.vox", "6000/a.wav"),
       "",
       {file("6000/a.wav", wav6(1))}},
      {"a shell pattern that matched nothing does not hide the rate",
       {file("a.vox", vox(1)), file("b.vox", vox(2))},
       {"a.vox", "b.vox", "*.VOX", "6000"},
       0,
       "nSamplesPerSec = 6000\n" + converted("a.vox", "a.wav") + converted("b.vox", "b.wav"),
       "sondrel: nothing matches '\\*\\.VOX'\n" + summary_line(2, 0),
       {file("a.wav", wav6(1)), file("b.wav", wav6(2))}},
      {"a missing name in a list does not hide the rate",
       {file("a.vox", vox(1)), file("c.vox", vox(3))},
       {"a.vox", "b.vox", "c.vox", "6"},
       1,
       "nSamplesPerSec = 6000\n" + converted("a.vox", "a.wav") +
           "b.vox -> b.wav : \nOpen 'b.vox' is failed! No such file or directory\a\n" +
           converted("c.vox", "c.wav"),
       summary_line(3, 1),
       {file("a.wav", wav6(1)), file("c.wav", wav6(3))}},
      {"names of a list are never read as the rate",
       {file("0001.vox", vox(1)), file("0008.vox", vox(2))},
       {"0001.vox", "0008.vox"},
       0,
       converted("0001.vox", "0001.wav") + converted("0008.vox", "0008.wav"),
       summary_line(2, 0),
       {file("0001.wav", wav8(1)), file("0008.wav", wav8(2))}},
      {"a file named like the rate is reachable as ./",
       {file("6000", vox(1))},
       {"./6000", "6000"},
       0,
       "nSamplesPerSec = 6000\n" + converted("./6000", "./6000.wav"),
       "",
       {file("6000.wav", wav6(1))}},
      {"the second argument is still read by strtol",
       {file("a.vox", vox(1))},
       {"*.vox", " 6k"},
       0,
       "nSamplesPerSec = 6000\n" + converted("a.vox", "a.wav"),
       "",
       {file("a.wav", wav6(1))}},
      {"a rate that is neither is converted at 8000 with a warning",
       {file("a.vox", vox(1))},
       {"*.vox", "11025"},
       1,
       converted("a.vox", "a.wav"),
       "sondrel: warning: rate '11025' is neither 8000 nor 6000; converting at 8000 Hz\n",
       {file("a.wav", wav8(1))}},
      {"arguments after the rate are ignored with a warning, and the run fails",
       {file("a.vox", vox(1))},
       {"*.vox", "6000", "extra"},
       1,
       "nSamplesPerSec = 6000\n" + converted("a.vox", "a.wav"),
       "sondrel: warning: argument 'extra' is ignored .*\n",
       {file("a.wav", wav6(1))}}};
}

// Several patterns, and the case of names.
std::vector<Row> pattern_rows() {
  // Patterns are worked through in the order given and the names of each in byte order, so with -i
  // B.VOX comes before a.vox and c.Vox. The note about case leaves out files that something else
  // in the run takes: with `*.vox` and B.VOX on the command line only C.VOX is counted. It is
  // printed even with -q. With -R the folders below the pattern's own folder are kept under the
  // output folder, so calls/sub/b.Vox becomes out/sub/b.wav, without "calls".
  return {
      {"a second pattern is a pattern, not a rate",
       {file("a.vox", vox(1)), file("B.VOX", vox(2))},
       {"*.vox", "*.VOX"},
       0,
       converted("a.vox", "a.wav") + converted("B.VOX", "B.wav"),
       summary_line(2, 0),
       {file("a.wav", wav8(1)), file("B.wav", wav8(2))}},
      {"a note counts only what no other pattern or name of the run takes",
       {file("a.vox", vox(1)), file("B.VOX", vox(2)), file("C.VOX", vox(3))},
       {"*.vox", "B.VOX"},
       0,
       converted("a.vox", "a.wav") + converted("B.VOX", "B.wav"),
       "sondrel: note: 1 file matches '\\*\\.vox' only when case is ignored \\(C\\.VOX\\); -i "
       "takes it\n" +
           summary_line(2, 0),
       {file("a.wav", wav8(1)), file("B.wav", wav8(2))}},
      {"-i: a pattern takes names whatever their case, each once",
       {file("a.vox", vox(1)), file("B.VOX", vox(2)), file("c.Vox", vox(3)), file("d.wav", "x")},
       {"-i", "*.vox", "*.VOX"},
       0,
       converted("B.VOX", "B.wav") + converted("a.vox", "a.wav") + converted("c.Vox", "c.wav"),
       summary_line(3, 0),
       {file("a.wav", wav8(1)), file("B.wav", wav8(2)), file("c.wav", wav8(3))}},
      {"-i: brackets and folders ignore case too",
       {folder("Calls"), file("Calls/A1.VOX", vox(1)), file("Calls/b2.vox", vox(2)),
        file("Calls/c3.vox", vox(3))},
       {"--ignore-case", "calls/[a-b][[:digit:]].vox"},
       0,
       converted("Calls/A1.VOX", "Calls/A1.wav") + converted("Calls/b2.vox", "Calls/b2.wav"),
       summary_line(2, 0),
       {file("Calls/A1.wav", wav8(1)), file("Calls/b2.wav", wav8(2))}},
      {"-i with -R: every folder's names, whatever their case",
       {folder("calls"), folder("calls/sub"), file("calls/A.VOX", vox(1)),
        file("calls/sub/b.Vox", vox(2))},
       {"-q", "-i", "-R", "-o", "out", "calls/*.vox"},
       0,
       "",
       "",
       {folder("out"), folder("out/sub"), file("out/A.wav", wav8(1)),
        file("out/sub/b.wav", wav8(2))}},
      {"with -R, a file another pattern takes below its folder is not counted",
       {folder("calls"), folder("calls/sub"), file("calls/A.VOX", vox(1)),
        file("calls/sub/b.vox", vox(2))},
       {"-q", "-R", "-o", "out", "calls/*.vox", "calls/*.VOX"},
       0,
       "",
       "",
       {folder("out"), folder("out/sub"), file("out/A.wav", wav8(1)),
        file("out/sub/b.wav", wav8(2))}},
      {"without -i, -R counts what case alone passed over in the whole tree",
       {folder("calls"), folder("calls/sub"), file("calls/A.VOX", vox(1)),
        file("calls/sub/b.Vox", vox(2)), file("calls/sub/c.vox", vox(3))},
       {"-q", "-R", "-o", "out", "calls/*.vox"},
       0,
       "",
       "sondrel: note: 2 files match 'calls/\\*\\.vox' only when case is ignored "
       "\\(calls/A\\.VOX, …\\); -i takes them\n",
       {folder("out"), folder("out/sub"), file("out/sub/c.wav", wav8(3))}},
      {"a WAVE file named as the output is a usage error",
       {file("in.vox", vox(1))},
       {"in.vox", "out.wav"},
       2,
       "",
       "sondrel: sondrel names each output after its input \\(in\\.vox gives in\\.wav\\); -o DIR "
       "puts outputs in a folder\nTry 'sondrel --help'\n"}};
}

// Archives: usage errors of the new options, quiet runs, dry runs, updates.
std::vector<Row> archive_rows() {
  // With -q a failure is still printed on standard output, but without the "b.vox -> b.wav" line
  // before it. A dry run reports collisions and ends with status 1 as a real run would; its
  // missing `created` list demands that nothing was written. Without -R, -o puts all outputs side
  // by side, so a/x.vox and b/x.vox collide. With -R the output folder is not searched even where
  // the pattern reaches it; a note counts the inputs passed over, but not earlier outputs. The
  // last row lists nothing as created because the overwritten a.wav gets the same bytes again.
  return {{"-j 0 is a usage error",
           {file("a.vox", vox(1))},
           {"-j", "0", "*.vox"},
           2,
           "",
           "sondrel: invalid number of jobs '0' for '-j': use 1 to 256\nTry 'sondrel --help'\n"},
          {"a folder named alone with -R is a usage error with a hint",
           {folder("calls"), file("calls/a.vox", vox(1))},
           {"-R", "calls"},
           2,
           "",
           "sondrel: 'calls' is a folder: with -R, name the files to find below it, as in "
           "'calls/\\*\\.vox'\nTry 'sondrel --help'\n"},
          {"a list that cannot be opened",
           {file("a.vox", vox(1))},
           {"--files-from", "names.txt"},
           2,
           "",
           "sondrel: Open the list 'names.txt' is failed: No such file or directory\n"},
          {"-0 without a list",
           {file("a.vox", vox(1))},
           {"-0", "*.vox"},
           2,
           "",
           "sondrel: option '-0' reads the list of --files-from, or ends --probe's records\nTry "
           "'sondrel --help'\n"},
          {"a list's rate may come last",
           {file("a.vox", vox(1)), file("names.txt", "a.vox\n")},
           {"--files-from", "names.txt", "6000"},
           0,
           "nSamplesPerSec = 6000\n" + converted("a.vox", "a.wav"),
           "",
           {file("a.wav", wav6(1))}},
          {"-q prints failures only",
           {file("a.vox", vox(1)), file("b.vox", vox(2)), folder("b.wav")},
           {"-q", "*.vox", "6000"},
           1,
           "Rename 'b.wav' is failed: Is a directory\a\n",
           summary_line(2, 1),
           {file("a.wav", wav6(1))}},
          {"-q on a clean run prints nothing at all",
           {file("a.vox", vox(1)), file("b.vox", vox(2))},
           {"--quiet", "*.vox"},
           0,
           "",
           "",
           {file("a.wav", wav8(1)), file("b.wav", wav8(2))}},
          {"a dry run says what it would do and writes nothing",
           {file("a.vox", vox(1)), file("x.vox", vox(2)), file("x.v", vox(3))},
           {"-n", "*"},
           1,
           "a.vox -> a.wav : \nx.v -> x.wav : \nx.vox -> x.wav : \nConvert 'x.vox' is failed: its "
           "output 'x.wav' belongs to 'x.v' in this run; --keep-extension gives each its "
           "own name, or another -o DIR parts them\a\n",
           "sondrel: 3 files: 2 to convert, 0 skipped, 0 up to date, 1 failed; dry run, nothing "
           "written\nsondrel: failed: Convert 'x.vox' is failed: its output 'x.wav' belongs to "
           "'x.v' in this run; --keep-extension gives each its own name, or another -o DIR parts "
           "them\n"},
          {"--update does not take a folder in the output's place for an output",
           {file("a.vox", vox(1)), folder("a.wav")},
           {"-u", "a.vox"},
           1,
           "a.vox -> a.wav : \nRename 'a.wav' is failed: Is a directory\a\n",
           summary_line(1, 1)},
          {"-o puts outputs in a new folder, flat without -R",
           {folder("a"), folder("b"), file("a/x.vox", vox(1)), file("b/y.vox", vox(2))},
           {"-o", "wav", "*/*.vox"},
           0,
           converted("a/x.vox", "wav/x.wav") + converted("b/y.vox", "wav/y.wav"),
           summary_line(2, 0),
           {folder("wav"), file("wav/x.wav", wav8(1)), file("wav/y.wav", wav8(2))}},
          {"-o: two inputs of one name collide",
           {folder("a"), folder("b"), file("a/x.vox", vox(1)), file("b/x.vox", vox(2))},
           {"--output-dir=wav", "*/x.vox"},
           1,
           converted("a/x.vox", "wav/x.wav") +
               "b/x.vox -> wav/x.wav : \nConvert 'b/x.vox' is failed: its output 'wav/x.wav' "
               "belongs to 'a/x.vox' in this run; -R, or a list of relative names, keeps "
               "their folders\a\n",
           summary_line(2, 1),
           {folder("wav"), file("wav/x.wav", wav8(1))}},
          {"-R -o: an output folder inside the tree is never searched, and a note says so",
           {folder("calls"), file("calls/a.vox", vox(1)), folder("calls/wav"),
            file("calls/wav/old.vox", vox(2))},
           {"-R", "-o", "calls/wav", "calls/*.vox"},
           0,
           converted("calls/a.vox", "calls/wav/a.wav"),
           "sondrel: note: 1 file in the output folder 'calls/wav' matches 'calls/\\*.vox' but "
           "is passed over \\(calls/wav/old.vox\\), as -R never searches the output folder; an "
           "-o DIR outside the tree takes it\n",
           {file("calls/wav/a.wav", wav8(1))}},
          {"-R -o: an output folder that a wildcard root matches: the note counts its files",
           {folder("calls"), folder("calls/2023"), file("calls/2023/a.vox", vox(1)),
            folder("calls/2024"), file("calls/2024/b.vox", vox(2)), folder("calls/2024/05"),
            file("calls/2024/05/c.vox", vox(3))},
           {"-R", "-o", "calls/2024", "calls/*/*.vox"},
           0,
           converted("calls/2023/a.vox", "calls/2024/a.wav"),
           "sondrel: note: 2 files in the output folder 'calls/2024' match 'calls/\\*/\\*.vox' "
           "but are passed over \\(calls/2024/05/c.vox, …\\), as -R never searches the output "
           "folder; an -o DIR outside the tree takes them\n",
           {file("calls/2024/a.wav", wav8(1))}},
          {"-R -o: earlier outputs in the output folder are no files passed over",
           {folder("calls"), file("calls/a.vox", vox(1)), folder("calls/wav"),
            file("calls/wav/a.wav", wav8(1))},
           {"-R", "-o", "calls/wav", "--overwrite", "calls/*"},
           0,
           converted("calls/a.vox", "calls/wav/a.wav"),
           "",
           {}}};
}

// What is this file? Refusals, the G.711 formats, detection, the warning, --probe.
std::vector<Row> format_rows() {
  // Containers and text are refused with status 1; other unexpected content is converted with a
  // note or a warning. --force decodes a refused file whole, header included. A named format is
  // obeyed in silence, even adpcm for mu-law data. By default plain G.711 is converted as what it
  // is, and doubtful content as ADPCM. The probe lines of containers and text are written out,
  // with "-" for the duration. In a name --probe turns a tab into \t and ESC into \033 and doubles
  // a backslash; with -0 names stay as they are.
  return {
      {"a WAVE file named .vox is refused with a hint at --encode, and converted with --force only",
       {file("x.vox", kWaveFile), file("a.vox", kAdpcm)},
       {"*.vox"},
       1,
       converted("a.vox", "a.wav") +
           "x.vox -> x.wav : \n'x.vox' is a WAVE file, not VOX data; --encode makes VOX from "
           "it\a\n",
       summary_line(2, 1),
       {file("a.wav", testing::expected_wave_file(kAdpcm, false))}},
      {"--force converts what looks like a container",
       {file("x.vox", kWaveFile)},
       {"--force", "x.vox"},
       0,
       converted("x.vox", "x.wav"),
       "",
       {file("x.wav", testing::expected_wave_file(kWaveFile, false))}},
      {"--format mulaw and alaw expand G.711, stretched at 6000 Hz",
       {file("m.vox", kMuLaw), file("a.vox", kALaw)},
       {"-f", "mulaw", "m.vox", "6000"},
       0,
       "nSamplesPerSec = 6000\n" + converted("m.vox", "m.wav"),
       "",
       {file("m.wav", testing::expected_wave_file(kMuLaw, true, true, VoxFormat::mulaw))}},
      {"--format auto converts a mixed folder, each by its own format",
       {file("a.vox", kAdpcm), file("m.vox", kMuLaw), file("l.vox", kALaw)},
       {"--format", "auto", "--exact", "*.vox"},
       0,
       converted("a.vox", "a.wav") + converted("l.vox", "l.wav") + converted("m.vox", "m.wav"),
       summary_line(3, 0),
       {file("a.wav", testing::expected_wave_file(kAdpcm, false, false)),
        file("l.wav", testing::expected_wave_file(kALaw, false, false, VoxFormat::alaw)),
        file("m.wav", testing::expected_wave_file(kMuLaw, false, false, VoxFormat::mulaw))}},
      {"--format auto warns of what it cannot tell and converts it as ADPCM",
       {file("short.vox", vox(2).substr(0, 200)), file("noise.bin", kNoise)},
       {"-f", "auto", "*"},
       0,
       converted("noise.bin", "noise.wav") + converted("short.vox", "short.wav"),
       "sondrel: warning: 'noise.bin': it looks like none of the formats sondrel reads; "
       "converted as 4-bit ADPCM\n"
       "sondrel: warning: 'short.vox': too short to tell; converted as 4-bit ADPCM\n" +
           summary_line(2, 0),
       {file("noise.wav", testing::expected_wave_file(kNoise, false)),
        file("short.wav", testing::expected_wave_file(vox(2).substr(0, 200), false))}},
      {"a text file is refused like a container",
       {file("notes.vox", kText), file("a.vox", vox(1))},
       {"*.vox"},
       1,
       converted("a.vox", "a.wav") +
           "notes.vox -> notes.wav : \n'notes.vox' is a text file, not VOX data; --force "
           "converts it as VOX data if it is that after all\a\n",
       summary_line(2, 1),
       {file("a.wav", wav8(1))}},
      {"--probe names text as text",
       {file("notes.vox", kText)},
       {"--probe", "notes.vox"},
       0,
       "notes.vox\ttext\t1.00\t-\ta text file\n",
       ""},
      {"--force converts a text file all the same",
       {file("notes.vox", kText)},
       {"--force", "-f", "adpcm", "notes.vox"},
       0,
       converted("notes.vox", "notes.wav"),
       "",
       {file("notes.wav", testing::expected_wave_file(kText, false))}},
      {"by default a file that plainly holds G.711 is converted as such, with a note",
       {file("m.vox", kMuLaw), file("l.vox", kALaw), file("a.vox", kAdpcm)},
       {"*.vox"},
       0,
       converted("a.vox", "a.wav") + converted("l.vox", "l.wav") + converted("m.vox", "m.wav"),
       "sondrel: note: 'l.vox' holds A-law; converted as such \\(-f adpcm converts it as "
       "ADPCM\\)\n"
       "sondrel: note: 'm.vox' holds \xC2\xB5-law; converted as such \\(-f adpcm converts it as "
       "ADPCM\\)\n" +
           summary_line(3, 0),
       {file("a.wav", testing::expected_wave_file(kAdpcm, false)),
        file("l.wav", testing::expected_wave_file(kALaw, false, true, VoxFormat::alaw)),
        file("m.wav", testing::expected_wave_file(kMuLaw, false, true, VoxFormat::mulaw))}},
      {"by default a file that is not ADPCM, nor plainly G.711, is converted as ADPCM with a "
       "warning",
       {file("noise.vox", kNoise)},
       {"noise.vox"},
       0,
       converted("noise.vox", "noise.wav"),
       "sondrel: warning: 'noise.vox' does not look like 4-bit ADPCM \\(it looks like none of "
       "the formats sondrel reads\\)\n",
       {file("noise.wav", testing::expected_wave_file(kNoise, false))}},
      {"an explicit --format adpcm draws no warning",
       {file("m.vox", kMuLaw)},
       {"-f", "adpcm", "m.vox"},
       0,
       converted("m.vox", "m.wav"),
       "",
       {file("m.wav", testing::expected_wave_file(kMuLaw, false))}},
      {"--probe says what each file holds and converts nothing",
       {file("a.vox", kAdpcm), file("m.vox", kMuLaw), file("x.vox", kWaveFile)},
       {"--probe", "*.vox"},
       0,
       probe_line("a.vox", kAdpcm) + probe_line("m.vox", kMuLaw) +
           "x.vox\tcontainer\t1.00\t-\ta WAVE file\n",
       ""},
      {"--probe escapes tabs, line ends and control bytes in names, as ls -b does",
       {file("a\tb.vox", kAdpcm), file("c\nd.vox", kAdpcm), file("e\x1b[31m\\.vox", kAdpcm)},
       {"--probe", "*.vox"},
       0,
       probe_line("a\\tb.vox", kAdpcm) + probe_line("c\\nd.vox", kAdpcm) +
           probe_line("e\\033[31m\\\\.vox", kAdpcm),
       ""},
      {"--probe -0 ends each record with NUL and leaves the name as it is",
       {file("a\tb.vox", kAdpcm), file("x.vox", kText)},
       {"--probe", "-0", "a\tb.vox", "x.vox"},
       0,
       with_nul_ends(probe_line("a\tb.vox", kAdpcm) + "x.vox\ttext\t1.00\t-\ta text file\n"),
       ""},
      {"--probe -0 ends a failure's line with NUL too",
       {file("x.vox", kText)},
       {"--probe", "-0", "gone.vox", "x.vox"},
       1,
       with_nul_ends("Open 'gone.vox' is failed! No such file or directory\a\n"
                     "x.vox\ttext\t1.00\t-\ta text file\n"),
       summary_line(2, 1)},
      {"--probe of a missing name fails",
       {},
       {"--probe", "gone.vox"},
       1,
       "Open 'gone.vox' is failed! No such file or directory\a\n",
       summary_line(1, 1)},
      {"an unknown format is a usage error",
       {file("a.vox", kAdpcm)},
       {"-f", "gsm", "a.vox"},
       2,
       "",
       "sondrel: invalid format 'gsm' for '-f': use adpcm, mulaw, alaw, pcm8, pcm16, "
       "adpcm-swapped or auto\nTry 'sondrel "
       "--help'\n"}};
}

// Encoding: options of one direction given with the other, and its own input.
std::vector<Row> encoding_rows() {
  // Options of one direction are refused in the other: --gain, --normalize, --effort and --decoder
  // need --encode, while --resample and --format auto exclude it. Numbers are read strictly: 0x10
  // is no gain and +1 no effort. Two rows do not end with status 2. A folder named alone fails as
  // an input, with 1, and its hint names *.wav files, since those are what encoding reads. A VOX
  // file is skipped with 0, because its output a.vox would be the file itself.
  return {{"--gain without --encode is a usage error",
           {file("a.vox", kAdpcm)},
           {"--gain", "3", "a.vox"},
           2,
           "",
           "sondrel: option '--gain' is for encoding: add --encode\nTry 'sondrel --help'\n"},
          {"--normalize without --encode is a usage error",
           {file("a.vox", kAdpcm)},
           {"a.vox", "--normalize"},
           2,
           "",
           "sondrel: option '--normalize' is for encoding: add --encode\nTry 'sondrel --help'\n"},
          {"--resample with --encode is a usage error",
           {file("a.wav", wav8(1))},
           {"-e", "--resample", "a.wav", "6000"},
           2,
           "",
           "sondrel: option '--resample' is for decoding, not with --encode\nTry 'sondrel "
           "--help'\n"},
          {"--format auto with --encode is a usage error",
           {file("a.wav", wav8(1))},
           {"-e", "-f", "auto", "a.wav"},
           2,
           "",
           "sondrel: option '--format auto' is for decoding, not with --encode\nTry 'sondrel "
           "--help'\n"},
          {"a gain that is not a number of decibels is a usage error",
           {file("a.wav", wav8(1))},
           {"-e", "--gain", "loud", "a.wav"},
           2,
           "",
           "sondrel: invalid gain 'loud' for '--gain': use decibels from -96 to 96, as in -6 or "
           "3\\.5\nTry 'sondrel --help'\n"},
          {"a gain in hexadecimal is a usage error, not 16 dB",
           {file("a.wav", wav8(1))},
           {"-e", "--gain", "0x10", "a.wav"},
           2,
           "",
           "sondrel: invalid gain '0x10' for '--gain': use decibels from -96 to 96, as in -6 or "
           "3\\.5\nTry 'sondrel --help'\n"},
          {"--effort without --encode is a usage error",
           {file("a.vox", kAdpcm)},
           {"--effort", "1", "a.vox"},
           2,
           "",
           "sondrel: option '--effort' is for encoding: add --encode\nTry 'sondrel --help'\n"},
          {"--decoder without --encode is a usage error",
           {file("a.vox", kAdpcm)},
           {"a.vox", "--decoder=standard"},
           2,
           "",
           "sondrel: option '--decoder' is for encoding: add --encode\nTry 'sondrel --help'\n"},
          {"an effort above 3 is a usage error",
           {file("a.wav", wav8(1))},
           {"-e", "--effort", "4", "a.wav"},
           2,
           "",
           "sondrel: invalid effort '4' for '--effort': use 0, 1, 2 or 3\nTry 'sondrel --help'\n"},
          {"an effort that is not a plain number is a usage error",
           {file("a.wav", wav8(1))},
           {"-e", "--effort=+1", "a.wav"},
           2,
           "",
           "sondrel: invalid effort '\\+1' for '--effort': use 0, 1, 2 or 3\nTry 'sondrel "
           "--help'\n"},
          {"an unknown decoder is a usage error",
           {file("a.wav", wav8(1))},
           {"-e", "--decoder", "hardware", "a.wav"},
           2,
           "",
           "sondrel: invalid decoder 'hardware' for '--decoder': use standard, multiplication or "
           "both\nTry 'sondrel --help'\n"},
          {"--effort with G.711 output is a usage error",
           {file("a.wav", wav8(1))},
           {"-e", "-f", "mulaw", "--effort", "3", "a.wav"},
           2,
           "",
           "sondrel: option '--effort' is for ADPCM: G.711 takes each sample's nearest code, "
           "which nothing beats\nTry 'sondrel --help'\n"},
          {"--decoder with G.711 output is a usage error",
           {file("a.wav", wav8(1))},
           {"-e", "--decoder", "standard", "-f", "alaw", "a.wav"},
           2,
           "",
           "sondrel: option '--decoder' is for ADPCM: G.711 takes each sample's nearest code, "
           "which nothing beats\nTry 'sondrel --help'\n"},
          {"--stdout with no input is a usage error, not the usage text on standard output",
           {file("a.vox", kAdpcm)},
           {"-c"},
           2,
           "",
           "sondrel: option '--stdout' needs the one input to write: a name, or - for standard "
           "input\nTry 'sondrel --help'\n"},
          {"--effort 0 cannot serve both decoders when both are asked for",
           {file("a.wav", wav8(1))},
           {"-e", "--effort", "0", "--decoder", "both", "a.wav"},
           2,
           "",
           "sondrel: option '--effort 0' chooses each code for one decoder: use --effort 1 or more "
           "for --decoder both\nTry 'sondrel --help'\n"},
          {"--encode with a folder named alone hints at its audio files",
           {folder("prompts")},
           {"-e", "prompts"},
           1,
           "prompts -> prompts.vox : \nOpen 'prompts' is failed! Is a directory\a\n",
           "sondrel: 'prompts' is a folder; to convert the files in it, name them: "
           "'prompts/\\*\\.wav'\n" +
               summary_line(1, 1)},
          {"--encode -R with a folder hints at its audio files",
           {folder("prompts")},
           {"-e", "-R", "prompts"},
           2,
           "",
           "sondrel: 'prompts' is a folder: with -R, name the files to find below it, as in "
           "'prompts/\\*\\.wav'\nTry 'sondrel --help'\n"},
          {"--encode of a VOX file skips it: its output would be the file itself",
           {file("a.vox", kAdpcm)},
           {"--encode", "a.vox"},
           0,
           "a.vox -> a.vox : \nSkip 'a.vox': the output would replace the input itself.\n",
           ""}};
}

// A failing case names its row, not the bytes of the record.
void PrintTo(const Row& row, std::ostream* stream) { *stream << row.name; }

// Adds nothing to its base class: a row carries all that its test needs, and each test makes a
// temporary directory of its own, so rows depend neither on one another nor on their order.
class CommandLineEndToEnd : public ::testing::TestWithParam<Row> {};

// Standard output takes one output: what it cannot do is a usage error.
std::vector<Row> standard_output_rows() {
  // The end of every usage error below. It holds no character that is special in a regular
  // expression, so it can be joined to the patterns as it is.
  const std::string tryHelp = "\nTry 'sondrel --help'\n";
  // All rows but the last end with status 2 and write nothing. Standard output has room for one
  // output, so a second input, a pattern with several matches, a list, -o and --update are refused
  // with it; naming `-` as the input implies it. Limits depend on the output type: 22050 lies
  // between 8000 and 48000 but is no Opus rate, and 16 kb/s lies below the 24 at which MP3 starts
  // for 8000 Hz. The last row shows that --to wav gives the same file as no --to.
  return {
      {"--stdout with two inputs is a usage error",
       {file("a.vox", vox(1)), file("b.vox", vox(2))},
       {"-c", "a.vox", "b.vox"},
       2,
       "",
       "sondrel: option '--stdout' takes one input, not 2" + tryHelp},
      {"--stdout with a pattern of several files is a usage error",
       {file("a.vox", vox(1)), file("b.vox", vox(2))},
       {"--stdout", "*.vox"},
       2,
       "",
       "sondrel: option '--stdout' takes one input: '\\*\\.vox' matches several files" + tryHelp},
      {"- beside another input is a usage error",
       {file("a.vox", vox(1))},
       {"-", "a.vox"},
       2,
       "",
       "sondrel: '-' \\(standard input\\) must be the only input: its output goes to "
       "standard output" +
           tryHelp},
      {"-o with standard output is a usage error",
       {file("a.vox", vox(1))},
       {"-c", "-o", "out", "a.vox"},
       2,
       "",
       "sondrel: option '--output-dir' does not apply when the output goes to standard "
       "output" +
           tryHelp},
      {"--update with standard input is a usage error",
       {},
       {"-u", "-"},
       2,
       "",
       "sondrel: option '--update' does not apply when the output goes to standard output" +
           tryHelp},
      {"--files-from with --stdout is a usage error",
       {file("list", "a.vox\n")},
       {"-c", "--files-from", "list"},
       2,
       "",
       "sondrel: option '--files-from' names many inputs; standard output takes one" + tryHelp},
      {"an unknown output type is a usage error",
       {file("a.vox", vox(1))},
       {"--to", "ogg", "a.vox"},
       2,
       "",
       "sondrel: invalid type 'ogg' for '--to': use wav, flac, mp3 or opus" + tryHelp},
      {"--to with --encode is a usage error",
       {file("a.wav", wav8(1))},
       {"-e", "--to", "flac", "a.wav"},
       2,
       "",
       "sondrel: option '--to' is for decoding, not with --encode" + tryHelp},
      {"an output rate out of range is a usage error",
       {file("a.vox", vox(1))},
       {"--output-rate", "96000", "a.vox"},
       2,
       "",
       "sondrel: invalid rate '96000' for '--output-rate': use a whole number of hertz from "
       "8000 to 48000, as in 16000" +
           tryHelp},
      {"--output-rate with --encode is a usage error",
       {file("a.wav", wav8(1))},
       {"-e", "--output-rate", "16000", "a.wav"},
       2,
       "",
       "sondrel: option '--output-rate' is for decoding, not with --encode" + tryHelp},
      {"--output-rate with --keep-rate is a usage error",
       {file("a.vox", vox(1))},
       {"--keep-rate", "--output-rate", "16000", "a.vox", "6000"},
       2,
       "",
       "sondrel: options '--keep-rate' and '--output-rate' exclude each other: --output-rate "
       "sets the rate of every output" +
           tryHelp},
      {"--output-rate that Opus cannot carry is a usage error",
       {file("a.vox", vox(1))},
       {"--to", "opus", "--output-rate", "22050", "a.vox"},
       2,
       "",
       "sondrel: option '--output-rate 22050' is no rate Opus carries: use 8000, 12000, 16000, "
       "24000 or 48000" +
           tryHelp},
      {"--bitrate without an MP3 or Opus output is a usage error",
       {file("a.vox", vox(1))},
       {"--to", "flac", "--bitrate", "32", "a.vox"},
       2,
       "",
       "sondrel: option '--bitrate' is for MP3 and Opus outputs: add --to mp3 or --to opus" +
           tryHelp},
      {"a bit rate MP3 does not have at the output's rate is a usage error",
       {file("a.vox", vox(1))},
       {"--to", "mp3", "--bitrate", "16", "a.vox"},
       2,
       "",
       "sondrel: invalid bit rate '16' for '--bitrate': MP3 at 8000 Hz takes 24 to 64 kb/s" +
           tryHelp},
      {"a bit rate that is no number is a usage error",
       {file("a.vox", vox(1))},
       {"--to", "opus", "--bitrate", "16k", "a.vox"},
       2,
       "",
       "sondrel: invalid bit rate '16k' for '--bitrate': use kilobits per second, as in 32" +
           tryHelp},
      {"--to wav is what the command line did without it",
       {file("a.vox", vox(1))},
       {"--to", "wav", "a.vox"},
       0,
       converted("a.vox", "a.wav"),
       "",
       {file("a.wav", wav8(1))}}};
}

// What a new user meets: hints that lead somewhere, causes that are the real
// ones, arguments taken as they were meant.
std::vector<Row> user_rows() {
  const std::string tryHelp = "\nTry 'sondrel --help'\n";
  // Twelve names that do not exist and one that does make 13 inputs with 12 failures, the numbers
  // given to summary_line(13, 12). That is more than the ten failures the summary names one by
  // one.
  std::vector<std::string> twelveNames = {"-q"};
  for (int i = 0; i < 12; ++i) twelveNames.push_back("gone" + std::to_string(i) + ".vox");
  twelveNames.push_back("a.vox");
  // A hint appears only where it can help: a WAVE file is pointed to --encode, a ZIP archive gets
  // none. The output folder is tried once before any work, so two inputs give one message and no
  // summary; that row writes an empty `created` only to reach the `mode` field behind it. A name
  // ending in .vox, in any case, is not read as a rate, so typo.VOX fails as missing. In the last
  // row a.wav is made after a.vox, yet -u converts again because a.wav is empty.
  return {{"audio named like its own output is skipped with a hint at --encode",
           {folder("orig"), file("orig/a.wav", wav8(1))},
           {"orig/*.wav"},
           0,
           "orig/a.wav -> orig/a.wav : \nSkip 'orig/a.wav': it is a WAVE file, not VOX data; "
           "--encode makes VOX from it.\n",
           ""},
          {"a ZIP archive is refused with no hint that would not help",
           {file("a.vox", "PK\x03\x04" + vox(1))},
           {"a.vox"},
           1,
           "a.vox -> a.wav : \n'a.vox' is a ZIP archive, not VOX data\a\n",
           summary_line(1, 1)},
          {"an output folder that cannot be made is said once, before any work",
           {folder("locked"), file("a.vox", vox(1)), file("b.vox", vox(2))},
           {"-q", "-o", "locked/sub", "a.vox", "b.vox"},
           1,
           "",
           "sondrel: the output folder 'locked/sub' cannot take the outputs: Permission denied; "
           "nothing was converted\n",
           {},
           Mode::lockedFolder},
          {"the summary names each failure on standard error",
           {file("a.vox", vox(1)), file("song.vox", kWaveFile)},
           {"-q", "missing.vox", "song.vox", "a.vox"},
           1,
           std::nullopt,
           "sondrel: 3 files: 1 converted, 0 skipped, 0 up to date, 2 failed; [^\n]*\n"
           "sondrel: failed: Open 'missing.vox' is failed! No such file or directory\n"
           "sondrel: failed: 'song.vox' is a WAVE file, not VOX data; --encode makes VOX from it\n",
           {file("a.wav", wav8(1))}},
          {"... the first ten of them, and how many more",
           {file("a.vox", vox(1))},
           twelveNames,
           1,
           std::nullopt,
           summary_line(13, 12),
           {file("a.wav", wav8(1))}},
          {"a second argument named .vox is a name, never a rate",
           {file("a.vox", vox(1))},
           {"a.vox", "typo.VOX"},
           1,
           converted("a.vox", "a.wav") +
               "typo.VOX -> typo.wav : \nOpen 'typo.VOX' is failed! No such file or directory\a\n",
           summary_line(2, 1),
           {file("a.wav", wav8(1))}},
          {"the rate typed first is a usage error that shows where it goes",
           {file("a.vox", vox(1))},
           {"6000", "a.vox"},
           2,
           "",
           "sondrel: the rate goes last: sondrel a.vox 6000" + tryHelp},
          {"standard input named twice is a usage error",
           {},
           {"-", "-"},
           2,
           "",
           "sondrel: '-' \\(standard input\\) can be named only once" + tryHelp},
          {"an output named after FLAC input, the way other tools take it, is a usage error",
           {file("a.vox", vox(1))},
           {"--to", "flac", "a.vox", "out.flac"},
           2,
           "",
           "sondrel: sondrel names each output after its input \\(in.vox gives in.flac\\); -o DIR "
           "puts outputs in a folder" +
               tryHelp},
          {"-R -i finds the folder whatever its case, as -i alone does",
           {folder("Calls"), file("Calls/a.vox", vox(1))},
           {"-R", "-i", "calls/*.vox"},
           0,
           converted("Calls/a.vox", "Calls/a.wav"),
           "",
           {file("Calls/a.wav", wav8(1))}},
          {"a dangling link named like its own output fails as missing",
           {link("dead.wav", "gone.wav")},
           {"dead.wav"},
           1,
           "dead.wav -> dead.wav : \nOpen 'dead.wav' is failed! No such file or directory\a\n",
           summary_line(1, 1)},
          {"a FIFO under the output's name is kept: no conversion made it",
           {file("a.vox", vox(1)), fifo("a.wav")},
           {"a.vox"},
           1,
           "a.vox -> a.wav : \nConvert 'a.vox' is failed: 'a.wav' exists and is not a conversion "
           "output (not an ordinary file); --overwrite replaces it\a\n",
           summary_line(1, 1)},
          {"an empty output is never up to date",
           {file("a.vox", vox(1)), file("a.wav", "")},
           {"-u", "a.vox"},
           0,
           converted("a.vox", "a.wav"),
           "",
           {file("a.wav", wav8(1))}}};
}

// The variants besides ADPCM and G.711, WAVE files that label VOX data, voxel
// models, short files, and -q with the notes.
std::vector<Row> variant_rows() {
  const std::string tryHelp = "\nTry 'sondrel --help'\n";
  // Clipped so hard that its ADPCM reading names mu-law beside it, faintly.
  const std::string kPluckedChordClipped =
      testing::read_file(std::string(SONDREL_FIXTURE_DIR) + "/formats/plucked_chord_clipped.vox");
  // Shared by two rows, one of them with -q, as that option silences notes but not warnings. It is
  // a regular expression, hence the escaped brackets.
  const std::string lowFirstWarning =
      "sondrel: warning: 's.vox' does not look like 4-bit ADPCM \\(it looks like 4-bit ADPCM "
      "with the low nibble first\\); try --format adpcm-swapped\n";
  // By default kLowFirst is decoded high nibble first, with a warning; -f adpcm-swapped and -f
  // auto take the low one first, so the same bytes have two expected results. The odd byte after
  // kPcm16 is half a sample and is dropped. For format 0x17 the expected sound comes from
  // kAdpcmSpeech alone, without header or LIST chunk; 6000 Hz is stretched unless --keep-rate is
  // given, and 11025 Hz is kept. An 11025 Hz file in the output's place counts as an earlier
  // output only when the input is itself a WAVE file with that rate.
  return {
      {"-f pcm8 expands 8-bit unsigned PCM, stretched at 6000 Hz",
       {file("p.vox", kPcm8)},
       {"-f", "pcm8", "--exact", "p.vox", "6000"},
       0,
       "nSamplesPerSec = 6000\n" + converted("p.vox", "p.wav"),
       "",
       {file("p.wav", testing::expected_wave_file(kPcm8, true, false, VoxFormat::pcm8))}},
      {"-f pcm16 takes two bytes a sample, the low one first",
       {file("p.vox", kPcm16 + "x")},
       {"-f", "pcm16", "p.vox"},
       0,
       converted("p.vox", "p.wav"),
       "",
       {file("p.wav", testing::expected_wave_file(kPcm16, false, true, VoxFormat::pcm16))}},
      {"-f adpcm-swapped decodes each byte's low code first",
       {file("s.vox", kLowFirst)},
       {"-f", "adpcm-swapped", "--exact", "s.vox"},
       0,
       converted("s.vox", "s.wav"),
       "",
       {file("s.wav",
             testing::expected_wave_file(kLowFirst, false, false, VoxFormat::adpcmLowFirst))}},
      {"by default linear PCM is converted as such, with a note",
       {file("p8.vox", kPcm8), file("p16.vox", kPcm16)},
       {"--exact", "*.vox"},
       0,
       converted("p16.vox", "p16.wav") + converted("p8.vox", "p8.wav"),
       "sondrel: note: 'p16.vox' holds 16-bit signed little-endian PCM; converted as such "
       "\\(-f adpcm converts it as ADPCM\\)\n"
       "sondrel: note: 'p8.vox' holds 8-bit unsigned PCM; converted as such \\(-f adpcm "
       "converts it as ADPCM\\)\n" +
           summary_line(2, 0),
       {file("p16.wav", testing::expected_wave_file(kPcm16, false, false, VoxFormat::pcm16)),
        file("p8.wav", testing::expected_wave_file(kPcm8, false, false, VoxFormat::pcm8))}},
      {"-q silences the notes, not the warnings",
       {file("p8.vox", kPcm8), file("m.vox", kMuLaw), file("s.vox", kLowFirst)},
       {"-q", "--exact", "*.vox"},
       0,
       "",
       lowFirstWarning,
       {file("p8.wav", testing::expected_wave_file(kPcm8, false, false, VoxFormat::pcm8)),
        file("m.wav", testing::expected_wave_file(kMuLaw, false, false, VoxFormat::mulaw)),
        file("s.wav", testing::expected_wave_file(kLowFirst, false, false))}},
      {"a clipped ADPCM recording that reads faintly as another format gets no --format hint",
       {file("pl.vox", kPluckedChordClipped)},
       {"-q", "--exact", "pl.vox"},
       0,
       "",
       "sondrel: warning: 'pl.vox': too ambiguous to tell; converted as 4-bit ADPCM\n",
       {file("pl.wav", testing::expected_wave_file(kPluckedChordClipped, false, false))}},
      {"by default ADPCM with the low nibble first stays ADPCM, with a warning",
       {file("s.vox", kLowFirst)},
       {"--exact", "s.vox"},
       0,
       converted("s.vox", "s.wav"),
       lowFirstWarning,
       {file("s.wav", testing::expected_wave_file(kLowFirst, false, false))}},
      {"-f auto converts each variant as what it holds",
       {file("p8.vox", kPcm8), file("p16.vox", kPcm16), file("s.vox", kLowFirst)},
       {"-f", "auto", "--exact", "*.vox"},
       0,
       converted("p16.vox", "p16.wav") + converted("p8.vox", "p8.wav") +
           converted("s.vox", "s.wav"),
       summary_line(3, 0),
       {file("p16.wav", testing::expected_wave_file(kPcm16, false, false, VoxFormat::pcm16)),
        file("p8.wav", testing::expected_wave_file(kPcm8, false, false, VoxFormat::pcm8)),
        file("s.wav",
             testing::expected_wave_file(kLowFirst, false, false, VoxFormat::adpcmLowFirst))}},
      {"--probe names the variants",
       {file("p8.vox", kPcm8), file("p16.vox", kPcm16), file("s.vox", kLowFirst)},
       {"--probe", "*.vox"},
       0,
       probe_line("p16.vox", kPcm16) + probe_line("p8.vox", kPcm8) + probe_line("s.vox", kLowFirst),
       ""},
      {"a WAVE file of format 0x17 is the VOX data it holds, at the rate it gives",
       {file("w8.vox", labelled_vox(kAdpcmSpeech, 8000)),
        file("w6.wav", labelled_vox(kAdpcmSpeech, 6000))},
       {"--exact", "-o", "out", "w8.vox", "w6.wav"},
       0,
       converted("w8.vox", "out/w8.wav") + converted("w6.wav", "out/w6.wav"),
       summary_line(2, 0),
       {folder("out"), file("out/w8.wav", testing::expected_wave_file(kAdpcmSpeech, false, false)),
        file("out/w6.wav", testing::expected_wave_file(kAdpcmSpeech, true, false))}},
      {"a WAVE file of format 0x17 at a rate of its own replaces its earlier output",
       {file("w11.wav", labelled_vox(kAdpcmSpeech, 11025)), folder("out"),
        file("out/w11.wav", testing::expected_wave_file(testing::random_vox(300, 4), false, false,
                                                        VoxFormat::adpcm, 11025))},
       {"--exact", "-o", "out", "w11.wav"},
       0,
       converted("w11.wav", "out/w11.wav"),
       "",
       {file("out/w11.wav",
             testing::expected_wave_file(kAdpcmSpeech, false, false, VoxFormat::adpcm, 11025))}},
      {"... while a WAVE file at that rate beside plain VOX data is kept",
       {file("p.vox", kAdpcmSpeech),
        file("p.wav", testing::expected_wave_file(testing::random_vox(300, 4), false, false,
                                                  VoxFormat::adpcm, 11025))},
       {"p.vox"},
       1,
       "p.vox -> p.wav : \nConvert 'p.vox' is failed: 'p.wav' exists and is not a conversion "
       "output (11025 Hz); --overwrite replaces it\a\n",
       summary_line(1, 1),
       {file("p.wav", testing::expected_wave_file(testing::random_vox(300, 4), false, false,
                                                  VoxFormat::adpcm, 11025))}},
      {"--keep-rate keeps a WAVE file of format 0x17 at its 6000 Hz",
       {file("w6.vox", labelled_vox(kAdpcmSpeech, 6000))},
       {"--exact", "--keep-rate", "w6.vox"},
       0,
       converted("w6.vox", "w6.wav"),
       "",
       {file("w6.wav",
             testing::expected_wave_file(kAdpcmSpeech, false, false, VoxFormat::adpcm, 6000))}},
      {"--probe names a WAVE file of format 0x17 and its rate",
       {file("w6.vox", labelled_vox(kAdpcmSpeech, 6000))},
       {"--probe", "w6.vox"},
       0,
       "w6.vox\tadpcm\t1.00\t" +
           seconds_text(2.0 * static_cast<double>(kAdpcmSpeech.size()) / 6000) +
           "\tin a WAVE file of format 0x17 at 6000 Hz\t6000 1.00\n",
       ""},
      {"a voxel model is refused",
       {file("model.vox", kVoxelModel)},
       {"model.vox"},
       1,
       "model.vox -> model.wav : \n'model.vox' is a voxel model, not VOX data\a\n",
       summary_line(1, 1)},
      {"a file too short to tell, whose ADPCM reading is noise, is converted as ADPCM with a "
       "warning",
       {file("short.vox", kMuLaw.substr(0, 1500))},
       {"--exact", "short.vox"},
       0,
       converted("short.vox", "short.wav"),
       "sondrel: warning: 'short.vox': too short to tell; converted as 4-bit ADPCM\n",
       {file("short.wav", testing::expected_wave_file(kMuLaw.substr(0, 1500), false, false))}},
      {"a WAVE file of format 0x17 named .wav: its output would replace it, and the line says "
       "what converts it",
       {file("w.wav", labelled_vox(kAdpcmSpeech, 8000))},
       {"w.wav"},
       0,
       "w.wav -> w.wav : \nSkip 'w.wav': it holds VOX data (a WAVE file of format 0x17), but its "
       "output would replace it; -o DIR or --keep-extension converts it.\n",
       ""},
      {"--encode refuses a WAVE file of format 0x17: it already holds VOX data",
       {file("w.wav", labelled_vox(kAdpcmSpeech, 8000))},
       {"-e", "w.wav"},
       1,
       "w.wav -> w.vox : \nRead 'w.wav' is failed: it already holds VOX data (a WAVE file of "
       "format 0x17); convert it without --encode, with -o DIR or --keep-extension as its output "
       "would replace it\a\n",
       summary_line(1, 1)},
      {"-f pcm8 with --encode is a usage error",
       {file("a.wav", wav8(1))},
       {"-e", "-f", "pcm8", "a.wav"},
       2,
       "",
       "sondrel: option '--format pcm8' is for decoding, not with --encode" + tryHelp}};
}

// Runs the program once for the row and compares its status, both output streams and the whole
// directory tree with what the row says.
TEST_P(CommandLineEndToEnd, RowHolds) {
  const Row& row = GetParam();
  TemporaryDirectory directory;
  for (const Entry& entry : row.before) create(directory.path(), entry);
  // Taken before the run, and before "locked" loses its permissions, as a user without special
  // rights could not list that folder afterwards.
  std::map<std::string, std::string> expected = snapshot(directory.path());
  // An entry here replaces what the snapshot has for the same path. The path has to be spelled as
  // snapshot() gives it, without "./", or the same file would be expected under two names.
  for (const Entry& entry : row.created) expected[entry.path] = entry.what;

  testing::ProgramOptions options;
  // The rows use relative names, which are resolved against this folder. Messages then show the
  // names as the row gives them, without the temporary path, and can be compared exactly.
  options.workingDirectory = directory.path();
  // Standard output then goes to the device and not to the test, so a row with this mode has to
  // leave `standardOutput` at nullopt.
  if (row.mode == Mode::outputToFullDisk) options.standardOutputPath = "/dev/full";
  if (row.mode == Mode::lockedFolder) {
    // Run as another user, who may write everywhere but into "locked".
    options.unprivileged = true;
    // Opens every folder, "locked" included. The call that closes "locked" therefore has to come
    // after this loop, which would otherwise undo it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
      if (entry.is_directory()) std::filesystem::permissions(entry, std::filesystem::perms::all);
    }
    // The iterator visits what lies below the directory but not the directory itself, so it needs
    // a call of its own. Without it the other user might not be able to write outputs there.
    std::filesystem::permissions(directory.path(), std::filesystem::perms::all);
    std::filesystem::permissions(directory / "locked", std::filesystem::perms::none);
  }
  const testing::ProgramResult result = testing::run_sondrel(row.arguments, options);
  // Done before the first ASSERT, which could leave the test early. The snapshot at the end has to
  // read this folder, and removing the temporary directory needs access to it as well.
  if (row.mode == Mode::lockedFolder) {
    std::filesystem::permissions(directory / "locked", std::filesystem::perms::owner_all);
  }

  // Checked first and with ASSERT: once a run has been cut off for taking too long, comparing its
  // status and output would only add misleading failures.
  ASSERT_FALSE(result.timedOut);
  // Both streams are printed when this fails, because the number alone seldom tells the cause.
  EXPECT_EQ(result.exitStatus, row.status) << result.standardOutput << result.standardError;
  if (row.standardOutput) {
    // A usage error is said on standard error alone: no banner comes first.
    const bool quiet = std::ranges::count(row.arguments, "-q") > 0 ||
                       std::ranges::count(row.arguments, "--quiet") > 0 ||
                       std::ranges::count(row.arguments, "--probe") > 0 || row.status == 2;
    // Chooses the banner to expect. The options are looked up as whole arguments, so a row has to
    // write -e by itself, not joined to other letters.
    const bool encoding = std::ranges::count(row.arguments, "-e") > 0 ||
                          std::ranges::count(row.arguments, "--encode") > 0;
    const std::string& banner = encoding ? testing::kEncodeBanner : testing::kBanner;
    // The banner is put in front here, so the rows state only what follows it. The comparison is
    // exact, bells and line ends included.
    EXPECT_EQ(result.standardOutput, (quiet ? "" : banner) + *row.standardOutput);
  }
  // regex_match needs the whole text to match, so a warning that the row does not mention fails
  // it; regex_search would let it pass.
  EXPECT_TRUE(std::regex_match(result.standardError, std::regex(row.standardError)))
      << result.standardError;
  // Contents are compared as well as names, so this catches a temporary file left behind, an input
  // that was changed and an output with wrong samples.
  EXPECT_EQ(snapshot(directory.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Variants, CommandLineEndToEnd, ::testing::ValuesIn(variant_rows()),
                         testing::RowTestName());
// googletest requires the names made by the last argument to be unique within a group and to
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outputs, CommandLineEndToEnd, ::testing::ValuesIn(output_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(Options, CommandLineEndToEnd, ::testing::ValuesIn(option_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(Names, CommandLineEndToEnd, ::testing::ValuesIn(name_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(Searches, CommandLineEndToEnd, ::testing::ValuesIn(search_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(Console, CommandLineEndToEnd, ::testing::ValuesIn(console_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(HeardRates, CommandLineEndToEnd, ::testing::ValuesIn(heard_rate_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(Rates, CommandLineEndToEnd, ::testing::ValuesIn(rate_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(Patterns, CommandLineEndToEnd, ::testing::ValuesIn(pattern_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(Archives, CommandLineEndToEnd, ::testing::ValuesIn(archive_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(Formats, CommandLineEndToEnd, ::testing::ValuesIn(format_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(Users, CommandLineEndToEnd, ::testing::ValuesIn(user_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(Encoding, CommandLineEndToEnd, ::testing::ValuesIn(encoding_rows()),
                         testing::RowTestName());
INSTANTIATE_TEST_SUITE_P(StandardOutput, CommandLineEndToEnd,
                         ::testing::ValuesIn(standard_output_rows()), testing::RowTestName());

}  // namespace
}  // namespace sondrel
