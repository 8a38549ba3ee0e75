// ArtText: a decorative title of two bent texts, a shadow and the content over it, that always
// show the same text. Main thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/TextMesh.h"
#include "view/WarpText.h"

namespace view {

class ArtText : public engine::Cloneable<ArtText> {
 public:
  engine::Ref<engine::TextMeshText> m_shadowText;
  engine::Ref<engine::TextMeshText> m_contentText;
  engine::Ref<WarpText> m_shadowWarpText;
  engine::Ref<WarpText> m_contentWarpText;

  // Both texts take it, then both are reshaped at once (the parts that are missing are skipped).
  void SetText(std::string_view text);
  std::string TypeName() const override { return "ArtText"; }

 protected:
  void RemapReferences(const engine::CloneMap& map) override {
    map.Remap(m_shadowText);
    map.Remap(m_contentText);
    map.Remap(m_shadowWarpText);
    map.Remap(m_contentWarpText);
  }
};

}  // namespace view
