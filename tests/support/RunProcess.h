// Runs a program from a test and collects what it printed and its exit code (128 + signal when a
// signal ended it): stdin is /dev/null, stdout and stderr together or apart, an optional working
// directory and environment entries, an optional signal once a line appears, bounded in time.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace gorse::test {

struct ProcessResult {
  int exitCode = -1;
  std::string output;  // stdout, and stderr too unless separateStderr
  std::string error;   // stderr when separateStderr
  bool sawLine = false;  // signalOnLine appeared (and the signal was sent)
};

struct ProcessOptions {
  std::filesystem::path cwd;     // empty: the test's own
  std::vector<std::string> env;  // NAME=VALUE entries added to (or replacing) the test's environment
  bool separateStderr = false;
  bool discardStderr = false;
  // Past this the child is killed (SIGKILL, exit code 137) and a note ends its stderr text: a
  // child that hangs fails its test instead of the whole run.
  std::chrono::milliseconds limit = std::chrono::seconds(120);
  // Once this text appears in stdout or stderr, `signo` is sent to the child (once).
  std::string signalOnLine;
  int signo = SIGTERM;
};

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const ProcessOptions& options) {
  ProcessResult r;
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  const bool apart = options.separateStderr && !options.discardStderr;
  if (apart && ::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return r;
  }
  std::vector<std::string> argvStore = {program};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string name(*e, eq ? static_cast<size_t>(eq - *e) : std::strlen(*e));
    bool replaced = false;
    for (const auto& add : options.env) replaced = replaced || add.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) envStore.emplace_back(*e);
  }
  envStore.insert(envStore.end(), options.env.begin(), options.env.end());
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (options.discardStderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  else posix_spawn_file_actions_adddup2(&actions, apart ? err[1] : out[1], 2);
  pid_t pid = -1;
  // posix_spawnp: a bare program name is looked up on PATH like the shell would.
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (apart) ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    if (apart) ::close(err[0]);
    r.output = "<cannot start " + program + ": " + std::strerror(rc) + ">";
    return r;
  }

  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  bool signalled = options.signalOnLine.empty();
  bool killed = false;
  std::vector<pollfd> fds = {{out[0], POLLIN, 0}};
  if (apart) fds.push_back({err[0], POLLIN, 0});
  char buf[4096];
  while (!fds.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 && !killed) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    if (::poll(fds.data(), fds.size(), killed ? 1000 : static_cast<int>(left)) <= 0) {
      if (killed) break;  // a grandchild may hold the pipe open: do not wait for it
      continue;
    }
    for (size_t i = 0; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      std::string& into = fds[i].fd == out[0] ? r.output : r.error;
      into.append(buf, static_cast<size_t>(n));
      if (!signalled && (r.output.find(options.signalOnLine) != std::string::npos ||
                         r.error.find(options.signalOnLine) != std::string::npos)) {
        ::kill(pid, options.signo);
        signalled = true;
        r.sawLine = true;
      }
      ++i;
    }
  }
  for (const pollfd& p : fds) ::close(p.fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (killed) {
    (apart ? r.error : r.output) += "\n<killed: no end within " + std::to_string(options.limit.count()) + " ms>";
  }
  return r;
}

// stdout and stderr together.
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args) {
  return RunProcess(program, args, ProcessOptions{});
}

}  // namespace gorse::test
