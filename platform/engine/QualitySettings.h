// The display settings a device reports: the named quality levels with the current one, and
// the vertical-sync count (0: off, 1..4: every that many blanks). Process-wide, main thread.
#pragma once

#include <string>
#include <vector>

namespace engine {

class QualitySettings {
 public:
  static const std::vector<std::string>& names();
  // Index into names(); the highest level ("Ultra") by default.
  static int GetQualityLevel();
  // False (unchanged) for a level out of range.
  static bool SetQualityLevel(int level);
  static int vSyncCount();
  // False (unchanged) outside 0..4.
  static bool SetVSyncCount(int count);
};

}  // namespace engine
