// ElementInUI: a game element's icon on a screen. It finds the element's image through the name
// map and the image list, loads it through the asset loader, and places and scales it in its
// own box from the display table (offsets given at a 100 x 100 box). A missing icon sends the
// player to the full download. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "content/ResConfig.h"
#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/ui/Graphics.h"
#include "view/ElementConfigs.h"

namespace view {

class ElementInUI : public engine::Cloneable<ElementInUI> {
 public:
  static constexpr float ELEMENT_BASE_SIZE = 100.0f;
  static constexpr float ELEMENT_BASE_SCALE = 0.7f;

  std::shared_ptr<view::ElementUIConfigList> ElementConfigList;
  std::shared_ptr<ResConfigList> ImageConfigList;
  std::shared_ptr<view::ElementNameMapConfigList> ElementNameMapConfigList;
  bool UseConfigScaleAll = false;

  // The image that shows the icon (the one on this object unless set).
  engine::Image* content() const { return m_content.get(); }
  void SetContent(engine::Image* image) { m_content = engine::Ref<engine::Image>(image); }
  const std::optional<ElementUIConfig>& m_config() const { return m_shown; }

  // Shows the element's icon; callback (may be empty) once it is shown, or once its load failed.
  // Not called when there is no image entry or the component went meanwhile.
  void Init(std::string_view elementName, bool doColorAnim, std::function<void()> callback);
  // Re-applies size and position from the display entry.
  void UpdateShow();
  std::string TypeName() const override { return "ElementInUI"; }

 protected:
  void Awake() override;

 private:
  engine::Ref<engine::Image> m_content;
  std::optional<ElementUIConfig> m_shown;

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(m_content); }
};

}  // namespace view
