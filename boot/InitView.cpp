// The loading screen.
#include "boot/InitView.h"

#include <algorithm>

#include "boot/ApplicationManager.h"
#include "boot/BootText.h"
#include "boot/InitializeManager.h"
#include "content/AddressableManager.h"
#include "platform/engine/Button.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Transform.h"
#include "platform/engine/Tweens.h"

namespace {

// Shared by the window's scaling and the mask's fade, so both finish together.
constexpr float kWindowSeconds = 1.0f / 6.0f;

// Null for a null root, a missing child or a child without the component, so callers need a single
// check.
template <typename T>
T* Named(engine::SceneObject* root, std::string_view path) {
  engine::SceneObject* o = root ? root->FindChild(path) : nullptr;
  return o ? o->GetComponent<T>() : nullptr;
}

}  // namespace

// References set by the scene are kept and only empty ones are looked up. Anything not found stays
// null, and the other methods then skip that part.
void InitView::Awake() {
  engine::SceneObject* self = sceneObject();
  if (!_sliderText) _sliderText = engine::Ref<engine::Text>(Named<engine::Text>(self, "SliderText"));
  if (!_slider) {
    if (engine::SceneObject* bar = self->FindChild("Slider")) {
      view::EaseSlider* ease = bar->GetComponent<view::EaseSlider>();
      // An EaseSlider is added only next to a plain slider. A bar with neither leaves _slider
      // null, which reads as progress 0.
      if (ease == nullptr && bar->GetComponent<engine::Slider>() != nullptr) ease = bar->AddComponent<view::EaseSlider>();
      _slider = engine::Ref<view::EaseSlider>(ease);
    }
  }
  if (!_errorWindow) _errorWindow = engine::Ref<engine::SceneObject>(self->FindChild("ErrorWindow"));
  if (!_mask) _mask = engine::Ref<engine::Image>(Named<engine::Image>(self, "Mask"));
  if (!_manager) {
    InitializeManager* manager = self->GetComponent<InitializeManager>();
    // Climbs from the parent upwards and takes the nearest driver.
    for (engine::SceneObject* o = self->parent(); manager == nullptr && o != nullptr; o = o->parent())
      manager = o->GetComponent<InitializeManager>();
    _manager = engine::Ref<InitializeManager>(manager);
  }
  if (engine::SceneObject* window = _errorWindow.get()) {
    // Hidden at scale 0 until a failure opens it.
    window->transform()->SetLocalScale({0, 0, 0});
    engine::Ref<InitView> ref(this);
    if (auto* retry = Named<engine::Button>(window, "RetryButton"))
      retry->AddOnClick([ref] {
        if (InitView* v = ref.get()) v->OnRetryBtnClick();
      });
    if (auto* exit = Named<engine::Button>(window, "ExitButton"))
      exit->AddOnClick([ref] {
        if (InitView* v = ref.get()) v->OnExitBtnClick();
      });
  }
}

float InitView::displayedProgress() const {
  view::EaseSlider* slider = _slider.get();
  return slider != nullptr ? slider->GetValueForDisplay() : 0.0f;
}

void InitView::SetStatus(const std::string& text) {
  if (engine::Text* t = _sliderText.get()) t->text = text;
}

// Download sets no text here, because UpdateProgress writes that line with its amounts.
void InitView::UpdateState(InitViewState state) {
  _state = state;
  if (state == InitViewState::Initialize) SetStatus(BootText("initialize_switch_scene"));
  else if (state == InitViewState::CheckUpdate) SetStatus(BootText("initialize_check_hotfix"));
}

// The text uses the bar's eased value instead of fProgress, so the amount agrees with what the bar
// shows. With a formatted size of 80 and a displayed value of 0.25 it reads 20 of 80.
void InitView::UpdateProgress(float fProgress, double flTotalInBytes) {
  if (view::EaseSlider* slider = _slider.get()) slider->SetValue(fProgress);
  std::string unit;
  // Also fills unit, so it has to run before the text is put together.
  const double size = AddressableManager::GetFormatedDownloadSize(flTotalInBytes, unit);
  const double shown = displayedProgress();
  SetStatus(BootText("init_download", {ScriptValue(size * shown), ScriptValue(size), ScriptValue(unit)}));
}

// InitializeManager polls this after the download, so the bar can catch up to 1 before the state
// moves on. Any state other than Download ends the wait.
bool InitView::IsStillDownloading() const {
  // Without a bar there is nothing to wait for.
  return _state == InitViewState::Download && _slider && displayedProgress() < 1;
}

void InitView::OpenNetworkErrorWindow() {
  engine::Tweens& tweens = engine().tweens();
  // The window is opened by scale alone, matching the scale of 0 that Awake and a retry give it.
  if (engine::SceneObject* window = _errorWindow.get()) tweens.Scale(window->transform(), {1, 1, 1}, kWindowSeconds);
  if (engine::Image* mask = _mask.get()) tweens.ColorTo(mask, {0, 0, 0, 0.7f}, kWindowSeconds);
}

// The window is hidden at once and before Initialize, so if the new run fails during that call,
// its request to open the window comes last.
void InitView::OnRetryBtnClick() {
  if (engine::SceneObject* window = _errorWindow.get()) window->transform()->SetLocalScale({0, 0, 0});
  if (engine::Image* mask = _mask.get()) engine().tweens().ColorTo(mask, {0, 0, 0, 0}, kWindowSeconds);
  if (InitializeManager* manager = _manager.get()) manager->Initialize();
}

void InitView::OnExitBtnClick() {
  if (ApplicationManager* app = ApplicationManager::Instance.get()) app->Exit();
}
