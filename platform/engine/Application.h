// What the engine reports about the running application: its persistent data directory (set
// once at start, the CLI's --writable), and the calls content makes on the running engine
// (quit, frame rate). Main thread, except the data path, which any thread may read.
#pragma once

#include <filesystem>

namespace engine {

class Application {
 public:
  // The directory for files that persist across runs. Defaults to $GORSE_DATA_DIR, else
  // $XDG_DATA_HOME/gorse, else ~/.local/share/gorse. Created on first use.
  static std::filesystem::path PersistentDataPath();
  static void SetPersistentDataPath(std::filesystem::path path);

  // Whether an engine is running (false in tools and before start).
  static bool isPlaying();
  // Ends the run after the current frame. Does nothing without an engine.
  static void Quit();
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);
};

}  // namespace engine
