// Runs the built gorse binary as a child for the CLI tests, through the tests' process runner:
// stdout and stderr together, an optional signal sent once a given line appears, bounded in time.
#pragma once

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/RunProcess.h"

#ifndef GORSE_EXE
#error "GORSE_EXE must name the gorse executable"
#endif

namespace gorse::test {

// Runs gorse with args; when `line` appears in its output, sends `signo`. A child that neither
// prints the line nor ends within 60 s is killed (exit code 137) and the output says so.
inline ProcessResult RunGorse(const std::vector<std::string>& args, const std::string& line = {}, int signo = SIGTERM) {
  ProcessOptions options;
  options.limit = std::chrono::seconds(60);
  options.signalOnLine = line;
  options.signo = signo;
  return RunProcess(GORSE_EXE, args, options);
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace gorse::test
