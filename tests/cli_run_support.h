// quorvel-cli run as a whole program by the volume tests: its exit status,
// standard output and standard error.
#pragma once

#include <string>

#include "tests/sample_support.h"

// quorvel-cli run with `arguments` (shell words) in UTC; its stderr is kept in
// `scratch`/stderr.txt.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The shell words that start quorvel-cli. An image is attached to the first
// free letter after the machine's own drives; where a private mount namespace
// can be had (root), the program runs in one that hides the machine's block
// devices, so that a loop device another test attaches meanwhile does not
// move the letters the tests compare.
inline std::string CliProgram() {
  static const bool hide = [] {
    int status = -1;
    RunCommand("unshare -m sh -c 'mount -t tmpfs none /sys/class/block' 2>/dev/null", &status);
    return status == 0;
  }();
  const std::string program = "'" + std::string(QUORVEL_CLI) + "'";
  if (!hide) return program;
  return "unshare -m sh -c 'mount -t tmpfs none /sys/class/block && exec \"$0\" \"$@\"' " + program;
}

inline CliRun Cli(const std::string& scratch, const std::string& arguments) {
  CliRun run;
  const std::string err = scratch + "/stderr.txt";
  run.out = RunCommand("TZ=UTC " + CliProgram() + " " + arguments + " 2>'" + err + "'", &run.status);
  run.err = ReadWholeFile(err);
  return run;
}
