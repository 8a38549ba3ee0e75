// Script rows of the element icons and shaped texts: ElementInUI and ArtText, the element tables
// as values scripts pass between components, and every component of the family by name for
// AddComponent.
#include "view/ElementExports.h"

#include <functional>
#include <optional>
#include <string>

#include "platform/engine/ComponentTypes.h"
#include "platform/script/ClassBinding.h"
#include "view/ArtText.h"
#include "view/ElementConfigs.h"
#include "view/ElementEffectPlayer.h"
#include "view/ElementInUI.h"
#include "view/ElementText.h"
#include "view/TextBestFitter.h"
#include "view/WarpText.h"

void RegisterElementExports(script::Registry& r) {
  engine::ComponentTypes::Register<view::ElementInUI>("ElementInUI");
  engine::ComponentTypes::Register<view::ElementText>("ElementText");
  engine::ComponentTypes::Register<view::ElementEffectPlayer>("ElementEffectPlayer");
  engine::ComponentTypes::Register<view::WarpText>("WarpText");
  engine::ComponentTypes::Register<view::ArtText>("ArtText");
  engine::ComponentTypes::Register<view::TextBestFitter>("TextBestFitter");

  // Values only: scripts hand a component's tables to another; they are made at design time.
  r.Add(script::ClassBinding<view::ElementUIConfigList>("ElementUIConfigList"));
  r.Add(script::ClassBinding<view::ElementNameMapConfigList>("ElementNameMapConfigList"));

  using view::ElementInUI;
  r.Add(script::ClassBinding<ElementInUI>("ElementInUI")
            .Base<engine::Component>()
            .Method("Init",
                    [](ElementInUI& e, const std::string& name, bool doColorAnim, std::optional<std::function<void()>> callback) {
                      e.Init(name, doColorAnim, std::move(callback).value_or(nullptr));
                    })
            .Method("UpdateShow", &ElementInUI::UpdateShow)
            .Field("ElementConfigList", &ElementInUI::ElementConfigList)
            .Field("ElementNameMapConfigList", &ElementInUI::ElementNameMapConfigList)
            .Field("ImageConfigList", &ElementInUI::ImageConfigList)
            .Field("UseConfigScaleAll", &ElementInUI::UseConfigScaleAll)
            .Property("content", &ElementInUI::content, [](ElementInUI& e, engine::Image* image) { e.SetContent(image); }));

  r.Add(script::ClassBinding<view::ArtText>("ArtText")
            .Base<engine::Component>()
            .Method("SetText", [](view::ArtText& a, const std::string& text) { a.SetText(text); }));
}
