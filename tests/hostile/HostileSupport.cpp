/*
 * Builds a scratch directory tree and runs the gorse binary as a child process inside it. Exec
 * takes the longest path: it expands the placeholders in the script and the extra arguments, has
 * the script written to a numbered file and hands the finished command line to Run. Run and
 * RunAndSignal pass their arguments on unexpanded. The runs of one Scratch share its tree, so
 * files left by one are there for the next.
 */
#include "tests/hostile/HostileSupport.h"

#include <chrono>
#include <fstream>

#include "tests/support/RunProcess.h"

namespace hostile {

Scratch::Scratch() {
  // Resolved through symlinks first, so W, S and O have no link in their prefix. canonical throws
  // if the directory does not exist.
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
  // The temporary stream closes at the end of this statement, so the text is on file before a
  // child process is started to read it.
  std::ofstream(path, std::ios::binary) << text;
}

Outcome Scratch::Run(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
  gorse::test::ProcessOptions o;
  // The scratch root is the working directory: a file planted there must not be found.
  o.cwd = Root();
  o.env = env;
  o.separateStderr = true;
  // A hostile script that hangs must fail its row, not the whole run (killed: 137).
  o.limit = std::chrono::seconds(60);
  gorse::test::ProcessResult r = gorse::test::RunProcess(GORSE_BINARY, args, o);
  return {r.exitCode, r.output, r.error};
}

Outcome Scratch::RunAndSignal(const std::vector<std::string>& args, const std::string& line, int signo) const {
  gorse::test::ProcessOptions o;
  o.cwd = Root();
  o.separateStderr = true;
  o.limit = std::chrono::seconds(60);
  o.signalOnLine = line;
  o.signo = signo;
  gorse::test::ProcessResult r = gorse::test::RunProcess(GORSE_BINARY, args, o);
  return {r.exitCode, r.output, r.error};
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
    // The search resumes behind the inserted path, so a key inside that path is not expanded again
    // by the same pass. A key needs no delimiter: "$Work" becomes the W path followed by "ork".
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, 2, value);
  }
  return text;
}

}  // namespace hostile
