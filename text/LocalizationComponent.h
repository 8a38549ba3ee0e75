// Sits on a text element: when the element starts, fills in its text from the game texts and
// applies the language's font, bold style and text-mesh material; for Chinese, Korean and
// Japanese it fits the legacy text's size to its box while the text changes. Main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/TextMesh.h"
#include "platform/engine/ui/Text.h"
#include "text/CompositeFormat.h"
#include "text/LocalizationConfig.h"

class LocalizationComponent : public engine::Cloneable<LocalizationComponent> {
 public:
  // The element's texts; when all three are unset at start, the first of each kind on the
  // same object is taken.
  engine::Ref<engine::Text> m_text;
  engine::Ref<engine::TextMeshUI> m_textMeshPro;
  engine::Ref<engine::TextMeshWorld> m_textMeshPro3D;
  TMPMaterialType m_tmpMaterialType = TMPMaterialType::Default;
  bool m_localizeFont = true;
  std::string m_key;
  bool m_useKilnBestFit = false;  // leave the legacy text to the engine's own best fit
  std::vector<text::FormatArg> m_params;

  bool bestFit() const { return m_bBestFit; }
  // Grows or shrinks the legacy text's font size within its best-fit bounds until its preferred
  // height fits the box.
  void BestFit();

  std::string TypeName() const override { return "LocalizationComponent"; }

 protected:
  void Start() override;
  void Update() override;

 private:
  bool m_bBestFit = false;
  std::string m_strText;

 protected:
  void RemapReferences(const engine::CloneMap& map) override {
    map.Remap(m_text);
    map.Remap(m_textMeshPro);
    map.Remap(m_textMeshPro3D);
  }
};
