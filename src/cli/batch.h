// The batch front end: banner, usage, search, one conversion per found file, exit status.
#pragma once

namespace sondrel {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitSomeFilesFailed = 1;
inline constexpr int kExitUsageError = 2;
inline constexpr int kExitOutOfMemory = 3;
inline constexpr int kExitSignalBase = 128;
// A reader of standard output that went away: what a shell shows for a process
// that SIGPIPE (13) ended, on every platform, without a word on standard error.
inline constexpr int kExitBrokenPipe = kExitSignalBase + 13;

// Runs the whole program for the given arguments (argv[0] is the program's name)
// and returns the process's exit status.
int run_batch(int argc, const char* const* argv);

}  // namespace sondrel
