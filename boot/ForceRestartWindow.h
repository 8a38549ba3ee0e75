// The force-restart window of the crash watch: a description text and one button that
// restarts the application into the start-up scene. A component of the window template.
// Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/ui/Graphics.h"

class ForceRestartWindow : public engine::Component {
 public:
  engine::Ref<engine::Text> m_descText;

  // Shows descKey's game text (the key itself without the game-text model).
  void SetDescText(std::string_view descKey);
  // The window's button.
  void OnButtonClick();

  std::string TypeName() const override { return "ForceRestartWindow"; }

 protected:
  // Finds the description text ("Desc" child, else the first text) and binds the first button
  // under the window when the template set none.
  void Awake() override;
};
