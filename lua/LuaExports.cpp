// This folder's rows of the export list, and the engine facilities that scripts use with them
// (objects, scene objects, components, pointer events, time).
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "boot/core/FileHelper.h"
#include "boot/core/PathHelper.h"
#include "lua/AssetRefContainer.h"
#include "lua/ExportList.h"
#include "lua/LuaComponent.h"
#include "lua/LuaEventTrigger.h"
#include "lua/PointerEventDataExt.h"
#include "lua/ReferenceContainer.h"
#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"

namespace {

using engine::PointerEventData;
using engine::SceneObject;

engine::Engine& CurrentEngine() {
  engine::Engine* e = engine::Engine::Current();
  if (e == nullptr) throw std::runtime_error("no engine is running");
  return *e;
}

// go:AddLuaComponent(typeName): a script-bound component of that type, bound at once when the
// object is active (its table comes from "CreateLuaComponentByName").
LuaComponent* AddLuaComponent(SceneObject& go, const std::string& typeName) {
  bool active = go.activeSelf();
  if (active) go.SetActive(false);  // the type must be set before Awake
  auto* component = go.AddComponent<LuaComponent>();
  component->m_type = typeName;
  if (active) go.SetActive(true);
  return component;
}

// GetLuaTable(typeName) on a scene object: the table of its LuaComponent of that type.
script::LuaTable GetLuaTable(SceneObject& go, const std::string& typeName) {
  std::vector<LuaComponent*> components;
  go.GetComponents<LuaComponent>(components);
  for (LuaComponent* c : components)
    if (c->type() == typeName) return c->GetLuaTable();
  return {};
}

template <script::LuaFunction LuaEventTrigger::*Field>
void AddCallback(script::ClassBinding<LuaEventTrigger>& b, const char* name) {
  b.Property(
      name, [](LuaEventTrigger& t) { return t.*Field; },
      [](LuaEventTrigger& t, script::LuaFunction fn) { t.*Field = std::move(fn); });
}

// Scripts name files by full path; only files under the writable directory may be deleted
// from a script, so content can never remove files of the system or of the application. The
// check resolves symlinks and the delete acts on the path it checked; a link itself is removed,
// never what it points to.
bool RemoveFileFromScript(std::string_view fullPath) {
  if (fullPath.empty()) return FileHelper::RemoveFile(fullPath);  // logs "file path is null"
  const engine::PathRoot roots[] = {{PathHelper::GetWritablePath(), true}};
  std::string error;
  std::optional<std::filesystem::path> target =
      engine::ConfinePath(fullPath, roots, {.access = engine::PathAccess::Write, .followFinal = false}, &error);
  if (!target) {
    engine::Log::Errorf("RemoveFile refused: {}", error);
    return false;
  }
  return FileHelper::RemoveFile(target->string());
}

}  // namespace

void RegisterLuaExports(script::Registry& r) {
  // Start-up rows whose classes have no registration of their own yet.
  r.Add(script::ClassBinding<PathHelper>("PathHelper")
            .Static("GetWritablePath", &PathHelper::GetWritablePath)
            .Static("GetCdnPath", &PathHelper::GetCdnPath));
  r.Add(script::ClassBinding<FileHelper>("FileHelper").Static("RemoveFile", &RemoveFileFromScript));
  r.Add(script::ClassBinding<engine::Vector2>("Vector2")
            .Factory([](float x, float y) { return std::make_shared<engine::Vector2>(x, y); })
            .Factory([] { return std::make_shared<engine::Vector2>(); })
            .Field("x", &engine::Vector2::x)
            .Field("y", &engine::Vector2::y));
  r.Add(script::ClassBinding<engine::Vector3>("Vector3")
            .Factory([](float x, float y, float z) { return std::make_shared<engine::Vector3>(x, y, z); })
            .Factory([](float x, float y) { return std::make_shared<engine::Vector3>(x, y, 0.f); })
            .Factory([] { return std::make_shared<engine::Vector3>(); })
            .Field("x", &engine::Vector3::x)
            .Field("y", &engine::Vector3::y)
            .Field("z", &engine::Vector3::z)
            .Property("magnitude", [](const engine::Vector3& v) { return v.Magnitude(); }));
  r.Add(script::ClassBinding<engine::Object>("Object")
            .Static("Destroy", [](engine::Object* o) {
              if (o != nullptr) CurrentEngine().Destroy(o);
            })
            .Property("name", [](engine::Object& o) { return o.Describe(); })
            .Method("GetInstanceID", [](engine::Object& o) { return o.InstanceId(); }));
  r.Add(script::ClassBinding<SceneObject>("SceneObject")
            .Base<engine::Object>()
            .Factory([](const std::string& name) { return CurrentEngine().CreateObject(name); })
            .Static("Find", [](std::string_view name) { return CurrentEngine().Find(name); })
            .Method("AddLuaComponent", &AddLuaComponent)
            .Method("AddLuaEventTrigger", [](SceneObject& o) { return o.AddComponent<LuaEventTrigger>(); })
            .Property("name", &SceneObject::name, [](SceneObject& o, std::string n) { o.SetName(std::move(n)); })
            .Property("activeSelf", &SceneObject::activeSelf)
            .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
            .Property("tag", &SceneObject::tag)
            .Method("SetActive", &SceneObject::SetActive)
            .Method("GetLuaTable", &GetLuaTable)
            .Method("GetLuaEventTrigger", [](SceneObject& o) { return o.GetComponent<LuaEventTrigger>(); })
            .Method("FindChild", [](SceneObject& o, std::string_view path) { return o.FindChild(path); })
            .Property("parent", &SceneObject::parent)
            .Property("transform", &SceneObject::transform)
            .Property("childCount", [](SceneObject& o) { return static_cast<int>(o.childCount()); }));
  r.Add(script::ClassBinding<engine::Transform>("Transform")
            .Base<engine::Component>()
            .Property("localPosition", [](engine::Transform& t) { return t.localPosition(); },
                      [](engine::Transform& t, const engine::Vector3& v) { t.SetLocalPosition(v); })
            .Property("position", &engine::Transform::position, &engine::Transform::SetPosition)
            .Property("localEulerAngles", &engine::Transform::localEulerAngles, &engine::Transform::SetLocalEulerAngles)
            .Property("eulerAngles", &engine::Transform::eulerAngles)
            .Property("localScale", &engine::Transform::localScale, &engine::Transform::SetLocalScale)
            .Property("parent", &engine::Transform::parent)
            .Method("Translate", &engine::Transform::Translate)
            .Method("Rotate", &engine::Transform::Rotate)
            .Method("TransformPoint", &engine::Transform::TransformPoint)
            .Method("InverseTransformPoint", &engine::Transform::InverseTransformPoint));
  r.Add(script::ClassBinding<engine::Component>("Component")
            .Base<engine::Object>()
            .Property("gameObject", &engine::Component::sceneObject)
            .Property("sceneObject", &engine::Component::sceneObject)
            .Property("enabled", &engine::Component::enabled, &engine::Component::SetEnabled)
            .Property("transform", &engine::Component::transform));
  r.Add(script::ClassBinding<LuaComponent>("LuaComponent")
            .Base<engine::Component>()
            .Property("type", &LuaComponent::type)
            .Method("GetLuaTable", &LuaComponent::GetLuaTable)
            .Method("Call", &LuaComponent::Call));
  {
    script::ClassBinding<LuaEventTrigger> b("LuaEventTrigger");
    b.Base<engine::Component>()
        .Method("ClearLuaEvent", &LuaEventTrigger::ClearLuaEvent)
        .Method("OnBeginDrag", &LuaEventTrigger::OnBeginDrag)
        .Method("OnCancel", [](LuaEventTrigger& t, PointerEventData& d) { t.OnCancel(d); })
        .Method("OnDestroy", &LuaEventTrigger::ClearLuaEvent)
        .Method("OnDrag", &LuaEventTrigger::OnDrag)
        .Method("OnEndDrag", &LuaEventTrigger::OnEndDrag)
        .Method("OnPointerClick", &LuaEventTrigger::OnPointerClick)
        .Method("OnPointerDown", &LuaEventTrigger::OnPointerDown)
        .Method("OnPointerExit", &LuaEventTrigger::OnPointerExit)
        .Method("OnPointerUp", &LuaEventTrigger::OnPointerUp)
        .Method("OnScroll", &LuaEventTrigger::OnScroll);
    AddCallback<&LuaEventTrigger::OnLuaBeginDrag>(b, "OnLuaBeginDrag");
    AddCallback<&LuaEventTrigger::OnLuaDrag>(b, "OnLuaDrag");
    AddCallback<&LuaEventTrigger::OnLuaEndDrag>(b, "OnLuaEndDrag");
    AddCallback<&LuaEventTrigger::OnLuaPointerClick>(b, "OnLuaPointerClick");
    AddCallback<&LuaEventTrigger::OnLuaPointerDown>(b, "OnLuaPointerDown");
    AddCallback<&LuaEventTrigger::OnLuaPointerExit>(b, "OnLuaPointerExit");
    AddCallback<&LuaEventTrigger::OnLuaPointerUp>(b, "OnLuaPointerUp");
    AddCallback<&LuaEventTrigger::OnLuaScroll>(b, "OnLuaScroll");
    r.Add(b);
  }
  r.Add(script::ClassBinding<AssetRef>("AssetReference")
            .Constructor<>()
            .Field("key", &AssetRef::key)
            .Method("RuntimeKeyIsValid", &AssetRef::RuntimeKeyIsValid));
  r.Add(script::ClassBinding<AssetRefContainer>("AssetRefContainer")
            .Base<engine::Component>()
            .Field("assetRef", &AssetRefContainer::assetRef));
  r.Add(script::ClassBinding<ReferenceContainer>("ReferenceContainer")
            .Base<engine::Component>()
            .Field("IsNeedSetValueToLua", &ReferenceContainer::IsNeedSetValueToLua)
            .Method("ClearReference", &ReferenceContainer::ClearReference));
  r.Add(script::ClassBinding<engine::RaycastResult>("RaycastResult")
            .Property("gameObject", [](engine::RaycastResult& h) { return h.object.get(); })
            .Field("screenPosition", &engine::RaycastResult::screenPosition)
            .Field("depth", &engine::RaycastResult::depth));
  r.Add(script::ClassBinding<PointerEventData>("PointerEventData")
            .Field("pointerId", &PointerEventData::pointerId)
            .Field("position", &PointerEventData::position)
            .Field("delta", &PointerEventData::delta)
            .Field("pressPosition", &PointerEventData::pressPosition)
            .Field("scrollDelta", &PointerEventData::scrollDelta)
            .Field("clickCount", &PointerEventData::clickCount)
            .Field("dragging", &PointerEventData::dragging)
            .Property("pointerEnter", [](PointerEventData& d) { return d.pointerEnter.get(); })
            .Property("pointerPress", [](PointerEventData& d) { return d.pointerPress.get(); })
            .Method("Use", [](PointerEventData& d) { d.Use(); })
            .Property("used", [](PointerEventData& d) { return d.used(); })
            .Method("PassClickEvent", &PointerEventDataExt::PassClickEvent)
            .Method("PassDragEvent", &PointerEventDataExt::PassDragEvent)
            .Method("PassPointerDownEvent", &PointerEventDataExt::PassPointerDownEvent)
            .Method("PassPointerUpEvent", &PointerEventDataExt::PassPointerUpEvent)
            .Method("PassBeginDragEvent", &PointerEventDataExt::PassBeginDragEvent)
            .Method("PassEndDragEvent", &PointerEventDataExt::PassEndDragEvent)
            .Method("PassPointerExitEvent", &PointerEventDataExt::PassPointerExitEvent)
            .Method("PassScrollEvent", &PointerEventDataExt::PassScrollEvent));
  r.Add(script::ClassBinding<PointerEventDataExt>("PointerEventDataExt")
            .Static("PassClickEvent", &PointerEventDataExt::PassClickEvent)
            .Static("PassDragEvent", &PointerEventDataExt::PassDragEvent)
            .Static("PassPointerDownEvent", &PointerEventDataExt::PassPointerDownEvent)
            .Static("PassPointerUpEvent", &PointerEventDataExt::PassPointerUpEvent)
            .Static("PassBeginDragEvent", &PointerEventDataExt::PassBeginDragEvent)
            .Static("PassEndDragEvent", &PointerEventDataExt::PassEndDragEvent)
            .Static("PassPointerExitEvent", &PointerEventDataExt::PassPointerExitEvent)
            .Static("PassScrollEvent", &PointerEventDataExt::PassScrollEvent)
            .Static("GetNextRaycastSceneObject", &PointerEventDataExt::GetNextRaycastSceneObject));
  r.Add(script::ClassBinding<engine::Time>("Time")
            .StaticProperty("deltaTime", &engine::Time::deltaTime)
            .StaticProperty("unscaledDeltaTime", &engine::Time::unscaledDeltaTime)
            .StaticProperty("time", &engine::Time::time)
            .StaticProperty("unscaledTime", &engine::Time::unscaledTime)
            .StaticProperty("fixedDeltaTime", &engine::Time::fixedDeltaTime)
            .StaticProperty("frameCount", &engine::Time::frameCount)
            .StaticProperty("realtimeSinceStartup", &engine::Time::realtimeSinceStartup)
            .StaticProperty("timeScale", &engine::Time::timeScale, &engine::Time::SetTimeScale));
}
