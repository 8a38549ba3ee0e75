// The force-restart window.
#include "boot/ForceRestartWindow.h"

#include "boot/ApplicationManager.h"
#include "boot/BootText.h"
#include "platform/engine/Button.h"
#include "platform/engine/SceneObject.h"

void ForceRestartWindow::Awake() {
  // A text the template already set stays. The search by name and then by type runs only when it
  // is missing.
  if (!m_descText) {
    engine::SceneObject* desc = sceneObject()->FindChild("Desc");
    engine::Text* text = desc ? desc->GetComponent<engine::Text>() : nullptr;
    if (!text) text = sceneObject()->GetComponentInChildren<engine::Text>(true);
    m_descText = engine::Ref<engine::Text>(text);
  }
  // A button that already has a listener is left alone, so one press does not restart twice.
  if (auto* button = sceneObject()->GetComponentInChildren<engine::Button>(true); button && button->listenerCount() == 0) {
    // The listener holds a Ref instead of this and checks it at each press, so a press after the
    // window is gone does nothing.
    engine::Ref<ForceRestartWindow> self(this);
    button->AddOnClick([self] {
      if (ForceRestartWindow* w = self.get()) w->OnButtonClick();
    });
  }
}

void ForceRestartWindow::SetDescText(std::string_view descKey) {
  if (engine::Text* text = m_descText.get()) text->text = BootText(descKey);
}

void ForceRestartWindow::OnButtonClick() {
  if (ApplicationManager* app = ApplicationManager::Instance.get()) app->Restart();
}
