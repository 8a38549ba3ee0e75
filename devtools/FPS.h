// FPS: the profiler's rounded frame rate on the text widget of its object, in traffic-light
// colours. The text is rewritten only when the rounded rate changes, so a steady rate costs
// no layout and no allocation.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/ui/Text.h"

class FPS : public engine::Cloneable<FPS> {
 public:
  static constexpr int kGreenFrom = 55;  // r >= 55: green
  static constexpr int kRedBelow = 30;   // r < 30: red; between: yellow
  static constexpr engine::Color kGreen{0, 1, 0, 1};
  static constexpr engine::Color kYellow{1, 0.92156863f, 0.015686275f, 1};
  static constexpr engine::Color kRed{1, 0, 0, 1};

  engine::Ref<engine::Text> _fpsText;
  int32_t m_fps = -1;

  FPS() { _stringBuilder.reserve(32); }
  FPS(const FPS& other) : engine::Cloneable<FPS>(other), m_fps(-1) { _stringBuilder.reserve(32); }

  static engine::Color ColorFor(int roundedFps);
  // Shows r when it differs from what is shown (what Update does with the profiler's rate).
  void Show(int roundedFps);

  std::string TypeName() const override { return "FPS"; }

 protected:
  void Start() override;
  void Update() override;

 private:
  std::string _stringBuilder;
  bool m_warned = false;

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(_fpsText); }
};
