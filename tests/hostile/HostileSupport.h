// Running the built gorse binary on hostile input: a scratch tree (writable directory W,
// script directory S, an outside directory O the scripts must never touch) and one command's
// exit status, stdout and stderr.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace hostile {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status; 128 + N for signal N
  std::string out;
  std::string err;
};

class Scratch {
 public:
  Scratch();
  const fs::path& W() const { return m_w; }  // --writable
  const fs::path& S() const { return m_s; }  // where the entry script lives
  const fs::path& O() const { return m_o; }  // outside every allowed directory
  const fs::path& Root() const { return m_dir.path(); }

  void Write(const fs::path& path, const std::string& text) const;
  // gorse ARGS (each argument as given) in Root(); stdin is /dev/null; env adds NAME=VALUE entries.
  Outcome Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const;
  // As Run, and once `line` appears on stderr, sends signo. Bounded: 60 s, then SIGKILL.
  Outcome RunAndSignal(const std::vector<std::string>& args, const std::string& line, int signo) const;
  // Writes S/caseN.lua: the script after the globals W, S, O and empty entry functions.
  fs::path Script(const std::string& script) const;
  // gorse exec S/NAME.lua --writable W EXTRA..., the script prefixed with W, S, O as globals.
  Outcome Exec(const std::string& script, const std::vector<std::string>& extra = {},
               const std::vector<std::string>& env = {}) const;

 private:
  gorse::test::TempDir m_dir;
  fs::path m_w, m_s, m_o;
  mutable int m_scripts = 0;
};

// Replaces "$W", "$S", "$O" in text by the scratch directories (no trailing slash).
std::string Expand(const Scratch& s, std::string text);

}  // namespace hostile
