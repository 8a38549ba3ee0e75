// What the engine reports about the running application: its persistent data directory.
// Set once at start (the CLI's --writable); read on the main thread.
#pragma once

#include <filesystem>

namespace engine {

class Application {
 public:
  // The directory for files that persist across runs. Defaults to $GORSE_DATA_DIR, else
  // $XDG_DATA_HOME/gorse, else ~/.local/share/gorse. Created on first use.
  static std::filesystem::path PersistentDataPath();
  static void SetPersistentDataPath(std::filesystem::path path);
};

}  // namespace engine
