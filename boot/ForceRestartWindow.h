// The force-restart window of the crash watch: a description text and one button that
// restarts the application into the start-up scene. A component of the window template.
// Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/ui/Graphics.h"

class ForceRestartWindow : public engine::Cloneable<ForceRestartWindow> {
 public:
  // A copy (Instantiate) shows its description in the copy's text when the text was copied
  // with it, and binds the copy's button when it wakes.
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
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(m_descText); }
};
