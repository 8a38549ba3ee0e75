// What the engine reports about the running application: its persistent data directory (set
// once at start, the CLI's --writable), and the calls content makes on the running engine
// (quit, frame rate). Main thread, except the data path, which any thread may read.
#pragma once

#include <cstdint>
#include <filesystem>

namespace engine {

class Application {
 public:
  // The directory for files that persist across runs. Defaults to $GORSE_DATA_DIR, else
  // $XDG_DATA_HOME/gorse, else ~/.local/share/gorse. The directory is created once, when the
  // path is set (or the default first taken), not on every read: scripts ask for it per file
  // operation.
  static std::filesystem::path PersistentDataPath();
  // Sets the path and creates the directory (a failure is logged; writes into it fail later
  // with their own errors).
  static void SetPersistentDataPath(std::filesystem::path path);
  // Changes whenever the path changes, so readers on any thread can keep a copy of the path
  // and refresh it only when this moves (PathHelper does).
  static uint64_t PersistentDataPathVersion();

  // Whether an engine is running (false in tools and before start).
  static bool isPlaying();
  // Ends the run after the current frame. Does nothing without an engine.
  static void Quit();
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);
};

}  // namespace engine
