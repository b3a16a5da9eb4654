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

inline CliRun Cli(const std::string& scratch, const std::string& arguments) {
  CliRun run;
  const std::string err = scratch + "/stderr.txt";
  run.out = RunCommand("TZ=UTC '" + std::string(QUORVEL_CLI) + "' " + arguments + " 2>'" + err + "'", &run.status);
  run.err = ReadWholeFile(err);
  return run;
}
