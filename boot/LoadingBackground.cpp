// The loading background.
#include "boot/LoadingBackground.h"

#include "boot/BootText.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Routines.h"
#include "platform/engine/Screen.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Transform.h"

float LoadingBackground::BackgroundScale(int width, int height) {
  // Zero or negative heights get the cap, which also keeps the division below from dividing by
  // zero.
  if (height <= 0) return 1.1f;
  // The precision of each step is part of the result: a float product, then double math.
  const float aspect = static_cast<float>(width) * 960.0f / static_cast<float>(height);
  // At 1024x768 aspect is 1280 and s about 0.825; at 2400x1080 aspect is about 2133 and s about
  // 1.375, which the cap cuts to 1.1.
  const float s = static_cast<float>(static_cast<double>(aspect) * 1.1 / 1707.0);
  return s > 1.1f ? 1.1f : s;
}

std::shared_ptr<engine::Sprite> LoadingBackground::GetLoadingLogoByFilekey(std::string_view filekey) const {
  if (filekey == "loading_logo_jp") return m_loadingLogoJP;
  if (filekey == "loading_logo_ko") return m_loadingLogoKO;
  if (filekey == "loading_logo_tw") return m_loadingLogoTW;
  return m_loadingLogoEN;
}

void LoadingBackground::Awake() {
  // References that are already set are kept; only empty ones are looked up. m_title can stay null
  // when there is no "Title" child.
  if (!m_bgTrans) m_bgTrans = engine::Ref<engine::Transform>(transform());
  if (!m_title)
    if (engine::SceneObject* title = sceneObject()->FindChild("Title"))
      m_title = engine::Ref<engine::Image>(title->GetComponent<engine::Image>());
  const float s = BackgroundScale(engine::Screen::width(), engine::Screen::height());
  m_bgTrans->SetLocalScale({s, s, 1});
}

void LoadingBackground::Start() { engine().routines().Start(ShowTitleWhenLanguageLoaded(), this); }

engine::Routine LoadingBackground::ShowTitleWhenLanguageLoaded() {
  co_await engine::WaitUntil([] { return LanguageModelLoaded(); });
  // Read after the wait rather than before it, so no raw pointer is held while the routine is
  // suspended.
  engine::Image* title = m_title.get();
  if (title == nullptr) co_return;
  title->sprite = GetLoadingLogoByFilekey(TitleLogoShortName());
  // The native size comes from the sprite, so this has to follow the assignment.
  title->SetNativeSize();
}
