// The loading screen's background and title logo: the background scaled to the screen's
// aspect (capped at 1.1), the title logo chosen by the current language once the language
// model has loaded. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/ui/Graphics.h"

class LoadingBackground : public engine::Component {
 public:
  engine::Ref<engine::Transform> m_bgTrans;  // null: this object's transform
  engine::Ref<engine::Image> m_title;
  std::shared_ptr<engine::Sprite> m_loadingLogoEN;
  std::shared_ptr<engine::Sprite> m_loadingLogoJP;
  std::shared_ptr<engine::Sprite> m_loadingLogoKO;
  std::shared_ptr<engine::Sprite> m_loadingLogoTW;

  // w x 960 / h in single precision, x 1.1 / 1707 in double, back to single, capped at 1.1.
  static float BackgroundScale(int width, int height);
  // "loading_logo_en|jp|ko|tw" give their logo; any other key the EN one.
  std::shared_ptr<engine::Sprite> GetLoadingLogoByFilekey(std::string_view filekey) const;

  std::string TypeName() const override { return "LoadingBackground"; }

 protected:
  void Awake() override;
  void Start() override;

 private:
  engine::Routine ShowTitleWhenLanguageLoaded();
};
