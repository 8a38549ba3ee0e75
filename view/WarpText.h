// WarpText: bends a text-mesh text along a curve over its width, letter by letter (each turned
// to follow the curve's slope), and can reveal it one letter after another with a fade-in.
// Reshapes the text every frame. Main thread.
#pragma once

#include <string>

#include "platform/engine/AnimationCurve.h"
#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/TextMesh.h"

namespace view {

class WarpText : public engine::Cloneable<WarpText> {
 public:
  // (0, 0), (0.25, 2), (0.5, 0), (0.75, 2), (1, 0), flat tangents.
  static engine::AnimationCurve DefaultCurve();

  engine::AnimationCurve m_vertexCurve = DefaultCurve();
  float m_fCurveScale = 33;
  bool m_bShowLetterByLetter = false;
  // Times are kept in double: letters appear at exact multiples of the delays, and float sums
  // of 20 ms frames would land a hair early or late.
  double m_fFirstLetterDelay = 0.2;
  double m_fLetterByLetterDelay = 0.1;
  double m_fOneLetterFadeInDt = 0.25;
  double m_fTargetOpacity = 255;  // 0 to 255
  double m_fDuration = 0;         // seconds since the component started

  engine::TextMeshText* m_tmpTextComponent() const { return m_text.get(); }
  void SetTextComponent(engine::TextMeshText* text);

  // Reshapes the text now.
  void UpdateShow();
  std::string TypeName() const override { return "WarpText"; }

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;

 private:
  engine::Ref<engine::TextMeshText> m_text;
  // The text is the one on this object: a copy then bends the text on its own object.
  bool m_textOnSelf = false;

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(m_text); }
};

}  // namespace view
