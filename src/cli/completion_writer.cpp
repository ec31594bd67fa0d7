// Writes the bash completion, made from the table of options, to the file named.
#include <cstdio>
#include <fstream>

#include "cli/option_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: sondrel_completion_writer FILE\n", stderr);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << sondrel::bash_completion();
  out.close();
  if (!out) {
    std::fprintf(stderr, "sondrel_completion_writer: cannot write '%s'\n", argv[1]);
    return 1;
  }
  return 0;
}
