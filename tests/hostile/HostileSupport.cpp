#include "tests/hostile/HostileSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace hostile {

Scratch::Scratch() {
  fs::path root = fs::canonical(m_dir.path());
  m_w = root / "W";
  m_s = root / "S";
  m_o = root / "O";
  fs::create_directories(m_w);
  fs::create_directories(m_s);
  fs::create_directories(m_o);
}

void Scratch::Write(const fs::path& path, const std::string& text) const {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Outcome Scratch::Run(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
  const int n = ++m_count;
  const fs::path outFile = Root() / ("out" + std::to_string(n));
  const fs::path errFile = Root() / ("err" + std::to_string(n));
  // A hostile script that hangs must fail its row, not the whole run (the watchdog kills it: 137).
  std::vector<std::string> argv = {"/usr/bin/timeout", "-s", "KILL", "60", GORSE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
  envStore.insert(envStore.end(), env.begin(), env.end());
  std::vector<char*> cenv;
  for (auto& e : envStore) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The scratch root is the working directory: a file planted there must not be found.
  posix_spawn_file_actions_addchdir_np(&actions, Root().c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
  }
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  o.out = Slurp(outFile);
  o.err = Slurp(errFile);
  return o;
}

Outcome Scratch::RunAndSignal(const std::vector<std::string>& args, const std::string& line, int signo) const {
  int err[2];
  if (::pipe(err) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {GORSE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const fs::path outFile = Root() / ("out" + std::to_string(++m_count));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, Root().c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  Outcome o;
  bool signalled = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      o.err += "\n<killed: no end within 60 s>";
      break;
    }
    pollfd p{err[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = ::read(err[0], buffer, sizeof buffer);
    if (n <= 0) break;
    o.err.append(buffer, static_cast<size_t>(n));
    if (!signalled && o.err.find(line) != std::string::npos) {
      ::kill(pid, signo);
      signalled = true;
    }
  }
  ::close(err[0]);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
  }
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  o.out = Slurp(outFile);
  return o;
}

fs::path Scratch::Script(const std::string& script) const {
  const fs::path file = m_s / ("case" + std::to_string(++m_scripts) + ".lua");
  // The entry globals the console requires; a script redefines those it needs.
  std::string prefix = "W = '" + m_w.string() + "/' S = '" + m_s.string() + "/' O = '" + m_o.string() + "/'\n" +
                       "function Awake() end function Start() end function LuaUpdate() end function LuaFixedUpdate() end "
                       "function LuaLateUpdate() end function LuaOnApplicationPause() end function LuaOnApplicationFocus() end "
                       "function LuaDestroy() end\n";
  Write(file, prefix + Expand(*this, script));
  return file;
}

Outcome Scratch::Exec(const std::string& script, const std::vector<std::string>& extra,
                      const std::vector<std::string>& env) const {
  std::vector<std::string> args = {"exec", Script(script).string(), "--writable", m_w.string()};
  for (const std::string& arg : extra) args.push_back(Expand(*this, arg));
  return Run(args, env);
}

std::string Expand(const Scratch& s, std::string text) {
  const std::pair<const char*, std::string> keys[] = {{"$W", s.W().string()}, {"$S", s.S().string()}, {"$O", s.O().string()}};
  for (const auto& [key, value] : keys) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, 2, value);
  }
  return text;
}

}  // namespace hostile
