// Restart, exit and the first-open time.
#include "boot/ApplicationManager.h"

#include <chrono>

#include "content/AddressableLoader.h"
#include "platform/engine/Application.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/Tweens.h"

// Runs on the first frame and hands over to RecordFirstOpen, which the scripts' Start reaches as
// well.
void ApplicationManager::Start() { RecordFirstOpen(); }

void ApplicationManager::RecordFirstOpen() {
  // A missing key and a stored 0 both read as 0 and mean "not recorded yet"; any other value
  // returns here, so later launches and repeated calls keep the first time.
  if (engine::PlayerPrefs::GetInt(FirstOpenTimeKey, 0) != 0) return;
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  engine::PlayerPrefs::SetInt(FirstOpenTimeKey, static_cast<int32_t>(now));
  engine::PlayerPrefs::Save();
}

void ApplicationManager::Restart() {
  // Tweens go first, before the load replaces the scene whose objects they may be animating.
  engine().tweens().KillAll();
  AddressableLoader::LoadScene(_initScene, engine::LoadSceneMode::Single, nullptr);
}

void ApplicationManager::Exit() { engine::Application::Quit(); }
