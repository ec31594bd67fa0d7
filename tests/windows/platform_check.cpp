// Checks of the Windows platform layer that the program's runs cannot show on
// their own: positional reads and writes from two threads on one file, the list
// reads, the output folder entered without links, and names outside the ANSI
// code page. Run by run_under_wine.sh in a folder it prepared, with standard
// input and the arguments it gives; prints each failure and exits 1 if any.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

using sondrel::platform::File;
using sondrel::platform::OutputFolder;

int failures = 0;

void check(bool holds, const std::string& what) {
  if (!holds) {
    std::printf("FAIL: %s\n", what.c_str());
    ++failures;
  }
}

void check_error(int error, int expected, const std::string& what) {
  check(error == expected,
        what + ": error " + std::to_string(error) + ", not " + std::to_string(expected));
}

// The byte every offset of the test file holds: no two nearby blocks alike.
std::byte byte_at(std::uint64_t offset) {
  return static_cast<std::byte>((offset * 2654435761u) >> 13);
}

std::vector<std::byte> bytes_at(std::uint64_t offset, std::size_t count) {
  std::vector<std::byte> bytes(count);
  for (std::size_t index = 0; index < count; ++index) bytes[index] = byte_at(offset + index);
  return bytes;
}

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kBlocks = 128;  // 8 MiB
constexpr std::uint64_t kFileBytes = std::uint64_t{kBlockBytes} * kBlocks;

// One thread writes the first half in order while another writes the second
// half block by block, from its end; then one reads the whole file in order
// while the other reads blocks here and there. A shared file pointer moved by
// one thread would send the other's bytes to the wrong place.
void check_positional_io() {
  File output;
  check_error(output.create_new("positional.bin"), 0, "create positional.bin");
  int sequentialError = 0;
  std::thread sequential([&] {
    for (std::size_t block = 0; block < kBlocks / 2 && sequentialError == 0; ++block) {
      sequentialError = output.write(bytes_at(std::uint64_t{block} * kBlockBytes, kBlockBytes));
    }
  });
  int positionalError = 0;
  for (std::size_t block = kBlocks; block-- > kBlocks / 2 && positionalError == 0;) {
    const std::uint64_t offset = std::uint64_t{block} * kBlockBytes;
    positionalError = output.write_at(offset, bytes_at(offset, kBlockBytes));
  }
  sequential.join();
  check_error(sequentialError, 0, "write() beside write_at()");
  check_error(positionalError, 0, "write_at() beside write()");
  // write() goes on where it was, whatever write_at() did meanwhile; resize()
  // cuts off what went past the end.
  check_error(output.write_at(0, bytes_at(0, 100)), 0, "write_at() at the start");
  check_error(output.write(bytes_at(kFileBytes / 2, 100)), 0, "write() after write_at()");
  check_error(output.write_at(kFileBytes, bytes_at(0, 100)), 0, "write_at() past the end");
  check_error(output.resize(kFileBytes), 0, "resize()");
  check_error(output.close(), 0, "close the written file");

  File input;
  check_error(input.open_for_reading("positional.bin"), 0, "open positional.bin");
  std::uint64_t size = 0;
  sondrel::platform::FileTime modified;
  check_error(input.status(size, modified), 0, "status()");
  check(size == kFileBytes, "the file has the size it was cut to");
  bool sequentialRight = true;
  std::thread reader([&] {
    std::vector<std::byte> buffer(kBlockBytes / 4 + 1);  // not block-aligned
    std::uint64_t offset = 0;
    while (true) {
      std::size_t got = 0;
      if (input.read(buffer, got) != 0) {
        sequentialRight = false;
        return;
      }
      if (got == 0) break;
      sequentialRight = sequentialRight && std::equal(buffer.begin(), buffer.begin() + got,
                                                      bytes_at(offset, got).begin());
      offset += got;
    }
    sequentialRight = sequentialRight && offset == kFileBytes;
  });
  bool positionalRight = true;
  for (int round = 0; round < 4; ++round) {
    for (std::size_t block = 0; block < kBlocks; block += 7) {
      const std::uint64_t offset = std::uint64_t{block} * kBlockBytes + 13;
      std::vector<std::byte> buffer(kBlockBytes);
      std::size_t got = 0;
      positionalRight =
          positionalRight && input.read_at(offset, buffer, got) == 0 &&
          got == std::min<std::uint64_t>(kBlockBytes, kFileBytes - offset) &&
          std::equal(buffer.begin(), buffer.begin() + got, bytes_at(offset, got).begin());
    }
  }
  reader.join();
  check(sequentialRight, "read() beside read_at() gives every byte in order");
  check(positionalRight, "read_at() beside read() gives the bytes at its offset");
  // Past the end: nothing, and no error.
  std::vector<std::byte> buffer(10);
  std::size_t got = 1;
  check(input.read_at(kFileBytes + 5, buffer, got) == 0 && got == 0, "read_at() past the end");
}

// Standard input holds these bytes, written by the script; binary, so that CR LF
// and Ctrl-Z reach the program as they are.
void check_lists() {
  const std::string expected = "é.vox\r\n日本語.vox\n\x1a😀 call.vox\n";
  File input;
  input.use_standard_input();
  std::string received;
  std::vector<std::byte> buffer(7);  // several reads
  while (true) {
    std::size_t got = 0;
    if (const int error = input.read_some(buffer, got)) {
      check_error(error, 0, "read_some() on standard input");
      break;
    }
    if (got == 0) break;
    received.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
  check(received == expected, "standard input read as bytes, to its end: '" + received + "'");
  check_error(input.close(), 0, "close standard input's File");
  check(_get_osfhandle(0) != -1, "standard input stays open");

  File list;
  check_error(list.open_list("listes"), EISDIR, "open_list() of a folder");
  check_error(list.open_list("no such list"), ENOENT, "open_list() of nothing");
  check_error(list.open_list("listes\\名前.txt"), 0, "open_list() of a name outside the code page");
  std::size_t got = 0;
  std::vector<std::byte> whole(100);
  check(list.read_some(whole, got) == 0 &&
            std::string(reinterpret_cast<const char*>(whole.data()), got) == "a.vox\n",
        "read_some() of a list file");
  check(list.read_some(whole, got) == 0 && got == 0, "read_some() at the end of a list file");
}

void check_output_folder() {
  std::string failedPath;
  {
    // The working folder, and the three ways to publish.
    OutputFolder folder;
    check_error(folder.open("", "", false, failedPath), 0, "open the working folder");
    check(folder.path().empty(), "the working folder is spelled ''");
    File file;
    check_error(folder.create_new("x.tmp", file), 0, "create_new()");
    check_error(file.write(bytes_at(0, 10)), 0, "write to the new file");
    check_error(file.close(), 0, "close the new file");
    check_error(folder.create_new("x.tmp", file), EEXIST, "create_new() of a taken name");
    bool leftOver = true;
    check_error(folder.rename_without_replacing("x.tmp", "x.wav", leftOver), 0,
                "rename_without_replacing()");
    check(!leftOver, "a rename without replacing leaves nothing over");
    check_error(folder.create_new("y.tmp", file), 0, "create_new() again");
    file.close();
    check_error(folder.rename_without_replacing("y.tmp", "x.wav", leftOver), EEXIST,
                "rename_without_replacing() onto a taken name");
    check_error(folder.replace("y.tmp", "x.wav"), 0, "replace()");
    check_error(folder.remove("x.wav"), 0, "remove()");
    check(!sondrel::platform::names_existing_entry("x.wav") &&
              !sondrel::platform::names_existing_entry("y.tmp"),
          "nothing left behind");
    check_error(folder.create_new("sub\\x.tmp", file), EINVAL, "a name with a separator");
    check_error(folder.create_new(std::string("x\0y", 3), file), sondrel::platform::kNameHoldsNul,
                "a name with a NUL");
  }
  {
    // Folders made below a trusted one with a name outside the code page.
    OutputFolder folder;
    check_error(folder.open("sortie 日本", "sub/深い", true, failedPath), 0,
                "open with missing folders made");
    check(folder.path() == "sortie 日本\\sub/深い\\", "the path as given: '" + folder.path() + "'");
    File file;
    check_error(folder.create_new("é.wav", file), 0, "create a file below");
    file.close();
    check(sondrel::platform::is_ordinary_file("sortie 日本/sub/深い/é.wav"),
          "the file is where the path says");
    // The folders held cannot be renamed meanwhile; Wine does not keep folders
    // from being renamed, whatever their handles allow.
    const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    if (!underWine) {
      check(MoveFileExW(L"sortie 日本\\sub", L"sortie 日本\\moved", 0) == 0,
            "a folder held below the output folder cannot be renamed");
    }
  }
  OutputFolder folder;
  check_error(folder.open("sortie 日本", "missing", false, failedPath), ENOENT,
              "a missing folder, not made");
  check(failedPath == "sortie 日本\\missing", "the missing folder is named: " + failedPath);
  check_error(folder.open("out", "file.txt/x", true, failedPath), ENOTDIR, "a file below");
  check(failedPath == "out\\file.txt", "the file is named: " + failedPath);
  check_error(folder.open("out", "link/x", true, failedPath),
              sondrel::platform::kLinkBelowOutputFolder, "a link below");
  check(failedPath == "out\\link", "the link is named: " + failedPath);
  check(!sondrel::platform::names_existing_entry("elsewhere/x"), "nothing made through the link");
  check_error(folder.open("out", "../x", true, failedPath), EINVAL, "'..' below");
  // The trusted folder is taken as it is, a link too.
  check_error(folder.open("out/link", "y", true, failedPath), 0, "a trusted link");
  check(sondrel::platform::names_existing_entry("elsewhere/y"), "made through the trusted link");
}

void check_names(const std::vector<std::string>& arguments) {
  check(arguments.size() == 2 && arguments[1] == "é 日本語 😀",
        "the wide command line, as UTF-8: '" + (arguments.size() > 1 ? arguments[1] : "") + "'");
  const std::string name = "日本語 😀.vox";
  check(sondrel::platform::path_name(sondrel::platform::filesystem_path(name)) == name,
        "a name through std::filesystem and back");
  check(sondrel::platform::filesystem_path(name).native() == L"日本語 😀.vox",
        "a std::filesystem path from UTF-8");
  check(sondrel::platform::name_matches("É.VOX", "?.vox"), "'?' is one character, case aside");
  check(sondrel::platform::name_matches("日本語.vox", "???.vox"), "'?' is one character");
  check(!sondrel::platform::name_matches("日本語.vox", "??.vox"), "two '?' are two characters");
  check(sondrel::platform::output_name_key("Ünï\\É.wav") ==
            sondrel::platform::output_name_key("ünï/./é.WAV"),
        "output names that differ in case outside ASCII are one name");
  std::string longName;
  for (int index = 0; index < 127; ++index) longName += "😀";  // 254 UTF-16 units
  check_error(sondrel::platform::check_new_name(longName + "x"), 0, "255 UTF-16 units fit");
  check_error(sondrel::platform::check_new_name(longName + "xy"), ENAMETOOLONG,
              "256 UTF-16 units do not");
}

}  // namespace

int main(int argc, char** argv) {
  check_names(sondrel::platform::command_line_arguments(argc, argv));
  check_positional_io();
  check_lists();
  check_output_folder();
  if (failures != 0) {
    std::printf("%d platform check(s) failed\n", failures);
    return 1;
  }
  std::printf("all platform checks passed\n");
  return 0;
}
