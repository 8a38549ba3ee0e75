// Loads arbitrary bytes as the player-preferences file: every input must end as a usable store
// (loaded, or reported and set aside), and a store that loaded must survive a save and reload.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "platform/engine/PlayerPrefs.h"

namespace {

const std::filesystem::path& WorkDir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "gorse-fuzz-prefs-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    engine::Log::SetConsoleOutput(false);
    return std::filesystem::path(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = WorkDir() / "PlayerPrefs.json";
  std::error_code ignored;
  std::filesystem::remove_all(WorkDir(), ignored);
  std::filesystem::create_directories(WorkDir(), ignored);
  if (!engine::WriteFileAtomic(file, std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();

  engine::PlayerPrefs::Open(file);
  engine::PlayerPrefs::SetString("fuzz.key", "value");
  if (engine::PlayerPrefs::GetString("fuzz.key") != "value") std::abort();
  const int32_t before = engine::PlayerPrefs::GetInt("a", -7);
  if (!engine::PlayerPrefs::Save()) std::abort();
  engine::PlayerPrefs::Close();

  engine::PlayerPrefs::Open(file);
  if (engine::PlayerPrefs::GetString("fuzz.key") != "value") std::abort();
  if (engine::PlayerPrefs::GetInt("a", -7) != before) std::abort();
  engine::PlayerPrefs::Close();
  return 0;
}
