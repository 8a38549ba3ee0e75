// This folder's rows of the export list: start-up paths, script-bound components, pointer
// events. The engine's own classes (objects, transforms, time, ...) are in EngineExports*.cpp.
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


// Exposes one callback field as a readable and writable script property. The field is a template
// argument, so the two lambdas capture nothing and each field gets its own pair. Reading hands out
// a copy of the function handle, and assigning replaces the one stored in the trigger.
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
  // An empty path skips the confinement check, so the one message logged is FileHelper's and not a
  // refusal as well.
  if (fullPath.empty()) return FileHelper::RemoveFile(fullPath);  // logs "file path is null"
  // The writable directory is the single permitted root and is asked for again on each call.
  const engine::PathRoot roots[] = {{PathHelper::GetWritablePath(), true}};
  std::string error;
  // With a writable directory of /data/app, the path /data/app/cache/a.bin is accepted, while
  // /data/app/../other/b.bin leads outside the root and is refused with the reason in error.
  std::optional<std::filesystem::path> target =
      engine::ConfinePath(fullPath, roots, {.access = engine::PathAccess::Write, .followFinal = false}, &error);
  if (!target) {
    engine::Log::Errorf("RemoveFile refused: {}", error);
    return false;
  }
  return FileHelper::RemoveFile(target->string());
}

}  // namespace

// The strings are the names scripts use and are independent of the C++ names, so renaming a C++
// member leaves scripts working, while changing a string breaks the scripts that use it.
void RegisterLuaExports(script::Registry& r) {
  // Start-up rows whose classes have no registration of their own yet.
  r.Add(script::ClassBinding<PathHelper>("PathHelper")
            .Static("GetWritablePath", &PathHelper::GetWritablePath)
            .Static("GetCdnPath", &PathHelper::GetCdnPath));
  // Scripts see the confined wrapper under the name RemoveFile. Binding FileHelper::RemoveFile
  // directly would drop the check on the directory.
  r.Add(script::ClassBinding<FileHelper>("FileHelper").Static("RemoveFile", &RemoveFileFromScript));
  // The type is given a getter and no setter: the table is made from the type at binding, so a
  // later change would not reach it. GetLuaTable binds the component on demand, whereas Call does
  // nothing until it is bound.
  r.Add(script::ClassBinding<LuaComponent>("LuaComponent")
            .Base<engine::Component>()
            .Property("type", &LuaComponent::type)
            .Method("GetLuaTable", &LuaComponent::GetLuaTable)
            .Method("Call", &LuaComponent::Call));
  {
    // A named binding, because AddCallback has to extend it by reference before it is registered.
    script::ClassBinding<LuaEventTrigger> b("LuaEventTrigger");
    // A script that calls one of these handlers goes through the same pointer filter as real
    // input; for example, OnDrag with another pointer's id calls nothing. OnCancel needs a lambda
    // because the member takes the base event type. OnDestroy is protected in the class and does
    // nothing but clear the callbacks, so the script name is bound straight to ClearLuaEvent.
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
    // Field and name are given separately and the compiler cannot compare them, so each pair must
    // be kept matching by hand.
    AddCallback<&LuaEventTrigger::OnLuaBeginDrag>(b, "OnLuaBeginDrag");
    AddCallback<&LuaEventTrigger::OnLuaDrag>(b, "OnLuaDrag");
    AddCallback<&LuaEventTrigger::OnLuaEndDrag>(b, "OnLuaEndDrag");
    AddCallback<&LuaEventTrigger::OnLuaPointerClick>(b, "OnLuaPointerClick");
    AddCallback<&LuaEventTrigger::OnLuaPointerDown>(b, "OnLuaPointerDown");
    AddCallback<&LuaEventTrigger::OnLuaPointerExit>(b, "OnLuaPointerExit");
    AddCallback<&LuaEventTrigger::OnLuaPointerUp>(b, "OnLuaPointerUp");
    AddCallback<&LuaEventTrigger::OnLuaScroll>(b, "OnLuaScroll");
    // Registered last, when both the handlers and the callback properties are on the binding.
    r.Add(b);
  }
  // Scripts know AssetRef as AssetReference. They can create an empty one and then set its key.
  r.Add(script::ClassBinding<AssetRef>("AssetReference")
            .Constructor<>()
            .Field("key", &AssetRef::key)
            .Method("RuntimeKeyIsValid", &AssetRef::RuntimeKeyIsValid));
  r.Add(script::ClassBinding<AssetRefContainer>("AssetRefContainer")
            .Base<engine::Component>()
            .Field("assetRef", &AssetRefContainer::assetRef));
  // LuaComponent reads IsNeedSetValueToLua while it binds, so a script that changes the flag later
  // does not alter tables that are already filled.
  r.Add(script::ClassBinding<ReferenceContainer>("ReferenceContainer")
            .Base<engine::Component>()
            .Field("IsNeedSetValueToLua", &ReferenceContainer::IsNeedSetValueToLua)
            .Method("ClearReference", &ReferenceContainer::ClearReference));
  // The hit object is held in a handle; the getter unwraps it so that scripts receive the object
  // itself, and without a setter they cannot replace it.
  r.Add(script::ClassBinding<engine::RaycastResult>("RaycastResult")
            .Property("gameObject", [](engine::RaycastResult& h) { return h.object.get(); })
            .Field("screenPosition", &engine::RaycastResult::screenPosition)
            .Field("depth", &engine::RaycastResult::depth));
  // In trigger callbacks this object is lent for the length of the call, so a script should copy
  // the fields it wants to keep. The Pass functions are free-standing helpers that take the event
  // first, which lets them be bound as methods and called on the event itself. The used flag has
  // no setter and is changed through Use.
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
  // The same helpers again in static form, for scripts that pass the event as an ordinary
  // argument; both forms run the same code. GetNextRaycastSceneObject is offered in this form
  // alone.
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
}
