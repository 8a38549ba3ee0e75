// UIEventInvoker: lets a scene binding (another control's event, an animation event) fire the
// click handlers of the button on its own scene object, as a click would. Main thread only.
#pragma once

#include <string>

#include "platform/engine/Button.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"

class UIEventInvoker : public engine::Component {
 public:
  // The button of the own object, found on first use; looked for again while there is none
  // (or after it was destroyed).
  engine::Button* button();
  // Runs the button's click handlers as a click would; nothing without a button or handlers.
  void ButtonClicked();

  std::string TypeName() const override { return "UIEventInvoker"; }

 private:
  engine::Ref<engine::Button> m_button;
};
