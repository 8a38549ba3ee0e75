// The version line.
#include "boot/DebugInfo.h"

#include "boot/core/ProjectConfig.h"
#include "platform/engine/SceneObject.h"

void DebugInfo::Awake() {
  // A text assigned beforehand is kept; the search runs only for an empty reference.
  if (!infoText) infoText = engine::Ref<engine::Text>(sceneObject()->GetComponentInChildren<engine::Text>(true));
  SetInfo("v" + ProjectConfig::CLIENT_VERSION);
}

void DebugInfo::Show(const std::string& text) {
  // Without a text widget nothing is shown, but SetInfo has still stored the line.
  if (engine::Text* t = infoText.get()) t->text = text;
}

void DebugInfo::SetInfo(std::string_view infoStr) {
  _info = infoStr;
  Show(_info);
}

// The code is not stored in _info: with "v1.0", code "E1" shows two lines.
void DebugInfo::SetErrorCode(std::string_view code) { Show(_info + "\n" + std::string(code)); }
