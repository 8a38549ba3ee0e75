// UIEventInvoker: lets a scene binding (another control's event, an animation event) fire the
// click handlers of the button on its own scene object, as a click would. Main thread only.
#pragma once

#include <string>

#include "platform/engine/Button.h"
#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"

// A copy (Instantiate) invokes the copy's button.
class UIEventInvoker : public engine::Cloneable<UIEventInvoker> {
 public:
  // The button of the own object, found on first use; looked for again while there is none
  // (or after it was destroyed).
  engine::Button* button();
  // Runs the button's click handlers as a click would; nothing without a button or handlers.
  void ButtonClicked();

  std::string TypeName() const override { return "UIEventInvoker"; }

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(m_button); }

 private:
  engine::Ref<engine::Button> m_button;
};
