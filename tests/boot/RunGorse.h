// Runs the built gorse binary as a child for the CLI tests: output captured (stdout and stderr
// together), an optional signal sent once a given line appears, bounded in time.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#ifndef GORSE_EXE
#error "GORSE_EXE must name the gorse executable"
#endif

namespace gorse::test {

struct Finished {
  int status = -1;     // exit status, or 128 + the signal that killed it
  std::string output;  // stdout and stderr together
  bool sawLine = false;
};

// Runs gorse with args; when `line` appears in its output, sends `signo`. Bounded: a child that
// neither prints the line nor ends within 60 s is killed and reported.
inline Finished RunAndSignal(const std::vector<std::string>& args, const std::string& line, int signo) {
  Finished result;
  int out[2];
  if (::pipe(out) != 0) return result;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv{const_cast<char*>(GORSE_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(GORSE_EXE, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool signalled = line.empty();
  char buf[4096];
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      result.output += "\n<killed: no end within 60 s>";
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    result.output.append(buf, static_cast<size_t>(n));
    if (!signalled && result.output.find(line) != std::string::npos) {
      result.sawLine = true;
      ::kill(pid, signo);
      signalled = true;
    }
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace gorse::test
