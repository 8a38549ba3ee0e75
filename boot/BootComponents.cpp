// Component factories of the boot chain's scenes.
#include "boot/BootComponents.h"

#include <charconv>

#include <fmt/format.h>

#include "boot/ApplicationManager.h"
#include "boot/DebugInfo.h"
#include "boot/ExceptionMonitor.h"
#include "boot/ForceRestartWindow.h"
#include "boot/Host.h"
#include "boot/InitView.h"
#include "boot/InitializeManager.h"
#include "boot/LoadingBackground.h"
#include "boot/MEInitialize.h"
#include "boot/PreInit.h"
#include "content/ContentAccess.h"
#include "lua/LuaManager.h"
#include "platform/catalog/ContentSystem.h"
#include "platform/catalog/Prefab.h"
#include "platform/engine/Button.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/ui/Graphics.h"
#include "platform/engine/ui/Selectables.h"
#include "text/GameTextModel.h"
#include "text/LocalizationModel.h"
#include "view/ContentComponents.h"
#include "view/EaseSlider.h"

namespace boot {
namespace {

using catalog::ComponentSpec;

// Reads an optional whole number of a component. An absent property is a success and leaves out at
// the default its caller gave it. On a bad value out is also untouched, and the error names the
// type, the property and the allowed range.
bool Int(const ComponentSpec& spec, const char* name, int& out, int min, int max, std::string* error) {
  const std::string* v = spec.Find(name);
  if (v == nullptr) return true;
  int value = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), value);
  // from_chars reports text without leading digits and overflow through ec, but it stops quietly
  // at the first character it cannot use. Comparing end with the end of the text catches that:
  // "12px" parses as 12 with end at the "p" and is refused.
  if (ec != std::errc() || end != v->data() + v->size() || value < min || value > max) {
    *error = fmt::format("{}.{} must be a whole number from {} to {}", spec.type, name, min, max);
    return false;
  }
  out = value;
  return true;
}

// A sprite of the content by key or GUID, read now: a scene's sprites are part of the scene.
// Absent (logged by the content system) when the content has none.
std::shared_ptr<engine::Sprite> SpriteOf(const std::string& key) {
  catalog::ContentSystem* cs = ContentAccess::Get();
  // Without a content system or a key there is nothing to look up, so the caller gets null with no
  // log line.
  if (cs == nullptr || key.empty()) return nullptr;
  catalog::AssetPtr asset;
  // A sprite that cannot be read must not stop the scene from being built: the exception becomes
  // one error line, asset stays null, and the null return below covers this case together with
  // content that has no such key.
  try {
    asset = cs->LoadAssetNow(key);
  } catch (const std::exception& e) {
    engine::Log::Errorf("sprite {} cannot be read: {}", key, e.what());
  }
  if (!asset) return nullptr;
  // Only the key, as the name, and the size are taken over from the asset; the sprite made here
  // holds no reference to it.
  auto sprite = std::make_shared<engine::Sprite>();
  sprite->name = asset->key;
  sprite->width = static_cast<float>(asset->width);
  sprite->height = static_cast<float>(asset->height);
  return sprite;
}

// The factory for components that take nothing from the scene's data: the spec is ignored, no
// error text is written, and it fails only when the component cannot be added.
template <typename T>
catalog::ComponentFactory Plain() {
  return [](engine::SceneObject& o, const ComponentSpec&, std::string*) { return o.AddComponent<T>() != nullptr; };
}

// Registers a factory only while its name is free, so an earlier owner's factory stays in force
// and a second call of RegisterBootComponents changes nothing for these types. LuaManager goes
// past this helper on purpose, since its factory is tied to one host.
void Add(const char* type, catalog::ComponentFactory factory) {
  auto& factories = catalog::ComponentFactories::Instance();
  if (factories.Find(type) == nullptr) factories.Register(type, std::move(factory));
}

}  // namespace

// Fills the process-wide factory table from which scenes build their components by type name. Each
// factory adds its component to the given object and then copies the properties it knows from the
// spec; returning false refuses the component, with the reason in error where one is written.
void RegisterBootComponents(Host& host) {
  auto& factories = catalog::ComponentFactories::Instance();
  // The LuaManager names this host's registry, so it is registered anew for every host.
  factories.Register("LuaManager", [&host](engine::SceneObject& o, const ComponentSpec& spec, std::string*) {
    auto* manager = o.AddComponent<LuaManager>();
    manager->SetRegistry(&host.exports());
    // The hook captures nothing and looks the monitor up at each error, because a restart replaces
    // the monitor along with its scene while a captured pointer would go on naming the old one.
    // With no monitor registered the error is not counted here. The stack, when there is one,
    // follows the message on a new line.
    manager->SetErrorHook([](std::string_view message, std::string_view stack) {
      if (ExceptionMonitor* monitor = ExceptionMonitor::Get())
        monitor->RecordException(stack.empty() ? std::string(message) : fmt::format("{}\n{}", message, stack));
    });
    const std::string* entry = spec.Find("LuaEntry");
    const std::string* name = spec.Find("LuaEntryName");
    // The pair is chunk name, then script text. Without LuaEntryName the chunk is called
    // "LuaEntry"; without LuaEntry the text is empty.
    manager->LuaEntry = {name ? *name : std::string("LuaEntry"), entry ? *entry : std::string()};
    return true;
  });
  Add("PreInit", Plain<PreInit>());
  Add("ApplicationManager", [](engine::SceneObject& o, const ComponentSpec& spec, std::string*) {
    auto* app = o.AddComponent<ApplicationManager>();
    // A key or a GUID: the content system resolves either.
    if (const std::string* scene = spec.Find("_initScene")) app->_initScene.guid = *scene;
    return true;
  });
  // Both ways of naming the configuration are optional and independent: a key, a reference, or
  // both can be given, and a property that is absent leaves the model's own default.
  Add("LocalizationModel", [](engine::SceneObject& o, const ComponentSpec& spec, std::string*) {
    // Set before the component awakes: the model starts loading its configuration then.
    auto* model = o.AddComponent<LocalizationModel>();
    if (const std::string* key = spec.Find("m_localizationConfigKey")) model->m_localizationConfigKey = *key;
    if (const std::string* ref = spec.Find("m_localizationConfigAddr")) model->m_localizationConfigAddr.guid = *ref;
    return true;
  });
  Add("GameTextModel", Plain<GameTextModel>());
  Add("InitializeManager", [](engine::SceneObject& o, const ComponentSpec& spec, std::string* error) {
    bool check = false;
    // Read before the component is added, so a refused value leaves no InitializeManager on the
    // object.
    if (!spec.ReadBool("checkContent", check, error)) return false;
    o.AddComponent<InitializeManager>()->checkContent = check;
    return true;
  });
  Add("InitView", Plain<InitView>());
  Add("MEInitialize", Plain<MEInitialize>());
  Add("LoadingBackground", [](engine::SceneObject& o, const ComponentSpec& spec, std::string*) {
    auto* bg = o.AddComponent<LoadingBackground>();
    // A logo that the scene does not name and one that cannot be loaded both end up as null, and
    // neither fails the component.
    auto logo = [&](const char* name) {
      const std::string* key = spec.Find(name);
      return key ? SpriteOf(*key) : nullptr;
    };
    bg->m_loadingLogoEN = logo("m_loadingLogoEN");
    bg->m_loadingLogoJP = logo("m_loadingLogoJP");
    bg->m_loadingLogoKO = logo("m_loadingLogoKO");
    bg->m_loadingLogoTW = logo("m_loadingLogoTW");
    return true;
  });
  // The reference is stored as it is given and resolved only when the window is opened. The
  // tolerance must be at least 1, where the very first error asks for the window; without the
  // property the monitor's default of 30 stays.
  Add("ExceptionMonitor", [](engine::SceneObject& o, const ComponentSpec& spec, std::string* error) {
    auto* monitor = o.AddComponent<ExceptionMonitor>();
    if (const std::string* window = spec.Find("windowAsset")) monitor->windowAsset.guid = *window;
    return Int(spec, "tolerateExceptionCount", monitor->tolerateExceptionCount, 1, INT32_MAX, error);
  });
  Add("ForceRestartWindow", Plain<ForceRestartWindow>());
  Add("DebugInfo", Plain<DebugInfo>());

  // The widgets of the boot screens.
  Add("Canvas", [](engine::SceneObject& o, const ComponentSpec& spec, std::string* error) {
    return view::ReadCanvas(spec, *o.AddComponent<engine::Canvas>(), error);
  });
  // The text is taken as it stands, and only the font size can refuse the component: 0 or 1001
  // fails, while an absent size keeps the widget's default.
  Add("Text", [](engine::SceneObject& o, const ComponentSpec& spec, std::string* error) {
    auto* text = o.AddComponent<engine::Text>();
    if (const std::string* t = spec.Find("text")) text->text = *t;
    return Int(spec, "fontSize", text->fontSize, 1, 1000, error);
  });
  // A missing sprite is tolerated and leaves the image without one, but a colour that cannot be
  // read fails the component.
  Add("Image", [](engine::SceneObject& o, const ComponentSpec& spec, std::string* error) {
    auto* image = o.AddComponent<engine::Image>();
    if (const std::string* key = spec.Find("sprite")) image->sprite = SpriteOf(*key);
    return view::ReadColour(spec, "color", image->color, error);
  });
  Add("Slider", Plain<engine::Slider>());
  // After the Slider on the same object, whose widget it drives.
  Add("EaseSlider", Plain<view::EaseSlider>());
  Add("Button", Plain<engine::Button>());
  // The presentation components of prefabs and scenes (cameras with their effects, outlines,
  // text-mesh and element texts, widget rectangles).
  view::RegisterContentComponents();
}

}  // namespace boot
