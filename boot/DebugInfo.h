// The version line on screen: "v" + the client version, optionally followed by an error code
// on a second line. A scene component. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/ui/Graphics.h"

class DebugInfo : public engine::Component {
 public:
  engine::Ref<engine::Text> infoText;  // null: the first text on this object or below

  void SetInfo(std::string_view infoStr);
  // Shows the base line and the code under it; the base line stays, so a second code
  // replaces the first.
  void SetErrorCode(std::string_view code);
  const std::string& info() const { return _info; }

  std::string TypeName() const override { return "DebugInfo"; }

 protected:
  void Awake() override;

 private:
  void Show(const std::string& text);
  std::string _info;
};
