/*
 * Holds the current quality level and vertical-sync count in two globals, which the setters change
 * only after a range check.
 */
#include "platform/engine/QualitySettings.h"

namespace engine {
namespace {
int g_level = 5;
int g_vSync = 1;
}  // namespace

const std::vector<std::string>& QualitySettings::names() {
  static const std::vector<std::string> kNames{"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
  return kNames;
}

int QualitySettings::GetQualityLevel() { return g_level; }

bool QualitySettings::SetQualityLevel(int level) {
  // The limit follows the name table: six names allow levels 0 to 5.
  if (level < 0 || level >= int(names().size())) return false;
  g_level = level;
  return true;
}

int QualitySettings::vSyncCount() { return g_vSync; }

bool QualitySettings::SetVSyncCount(int count) {
  if (count < 0 || count > 4) return false;
  g_vSync = count;
  return true;
}

}  // namespace engine
