// One Lua entry script started on a Host: the LuaManager on its object with the host's script
// registry, a module loader, every Lua error counted, and the os.exit code watched. What
// `gorse exec` runs; the start-up chain of shipped content will start its scripts the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boot/Host.h"
#include "lua/LuaManager.h"
#include "platform/engine/Ref.h"

namespace boot {

class EntryScript {
 public:
  // Creates the manager in host.engine() and runs the entry chunk, Awake and Start. chunkName
  // is what errors and tracebacks name ("@path" for a file). The scripts' file functions may
  // read readOnly besides the writable directory.
  EntryScript(Host& host, std::string chunkName, std::string text, script::Loader loader,
              std::vector<std::filesystem::path> readOnly = {});

  // True when the entry chunk ran and the manager took over the frames.
  bool started() const { return m_started; }
  // The code given to os.exit, once a script called it.
  std::optional<int> exitCode();
  uint64_t errors() const { return m_errors; }
  // Ends the run at the end of the frame in which a script called os.exit.
  void QuitOnExit(Host& host);

 private:
  engine::Ref<LuaManager> m_manager;  // null once the engine tore the manager down
  std::optional<int> m_exitCode;
  uint64_t m_errors = 0;
  bool m_started = false;
};

}  // namespace boot
