// Script rows of the content classes. Scripts pass asset references as their GUID text (or
// nil), rotations as Euler angles (Vector3, or nil for none), and callbacks as functions (or nil).
#include "content/ContentExports.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/AddressableLoader.h"
#include "content/AddressableManager.h"
#include "content/CDNLoader.h"
#include "content/DataResource.h"
#include "content/LoadUrlImage.h"
#include "content/ResConfig.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Transform.h"
#include "platform/script/ClassBinding.h"
#include "platform/script/EnumBinding.h"
#include "platform/script/LuaRef.h"

namespace {

using script::LuaFunction;
using Guid = std::optional<std::string>;
using AssetPtr = std::shared_ptr<catalog::Asset>;

// Nil and empty GUID text both become "no reference", so the loader is then given the key alone.
std::optional<AssetReference> Ref(const Guid& guid) {
  if (!guid || guid->empty()) return std::nullopt;
  return AssetReference{*guid};
}
// The pointer aims into the caller's optional and is valid only as long as that lives, so the rows
// below keep the reference in a named local during the load call.
const AssetReference* Ptr(const std::optional<AssetReference>& r) { return r ? &*r : nullptr; }

// The closure owns the script function, which therefore lives as long as the loader holds the
// callback. A nil function drops the result. The const is cast away because the ContentAsset
// binding is declared over the non-const type.
std::function<void(catalog::AssetPtr)> AssetCallback(LuaFunction fn) {
  return [fn = std::move(fn)](catalog::AssetPtr a) {
    if (fn) fn.Call(std::const_pointer_cast<catalog::Asset>(a));
  };
}

// Used by both the content and the CDN text loads. The optional is handed on whole, so a failed
// load stays distinct from a text that is empty.
std::function<void(std::optional<std::string>)> TextCallback(LuaFunction fn) {
  return [fn = std::move(fn)](std::optional<std::string> t) {
    if (fn) fn.Call(t);
  };
}

void LoadText(const std::string& key, const Guid& guid, LuaFunction fn) {
  auto ref = Ref(guid);
  AddressableLoader::LoadText(key, Ptr(ref), TextCallback(std::move(fn)));
}

// The loader is a template argument, so each instantiation is a plain function whose address can
// be registered. Sprites, audio clips and textures share this body, and a loader with the same
// signature needs only a new row.
template <void (*Load)(std::string_view, const AssetReference*, AddressableLoader::AssetCallback)>
void LoadAssetRow(const std::string& key, const Guid& guid, LuaFunction fn) {
  auto ref = Ref(guid);
  Load(key, Ptr(ref), AssetCallback(std::move(fn)));
}

// Scripts hold Transforms while the loader wants the SceneObject, hence the null-checked
// conversion; no parent goes through as null. Without Euler angles the default-constructed
// quaternion is used.
void LoadPrefab(const std::string& key, const Guid& guid, engine::Transform* parent, const engine::Vector3& position,
                std::optional<engine::Vector3> euler, LuaFunction fn) {
  auto ref = Ref(guid);
  AddressableLoader::LoadPrefab(key, Ptr(ref), parent ? parent->sceneObject() : nullptr, position,
                                euler ? engine::Quaternion::Euler(*euler) : engine::Quaternion{},
                                [fn = std::move(fn)](engine::SceneObject* o) {
                                  if (fn) fn.Call(o);
                                });
}

std::vector<AddressableKeyType> Types(std::vector<AddressableKeyType> list) { return list; }

}  // namespace

// Registers the content classes and enums with the script registry. Most rows are thin adapters
// that turn script values into C++ arguments. The lambdas stored in rows must not refer to locals
// of this function, because scripts call them after it has returned.
void RegisterContentExports(script::Registry& r) {
  // Getters only, so scripts can read an asset but not change it through these properties.
  r.Add(script::ClassBinding<catalog::Asset>("ContentAsset")
            .Property("key", [](catalog::Asset& a) { return a.key; })
            .Property("guid", [](catalog::Asset& a) { return a.guid; })
            .Property("text", [](catalog::Asset& a) { return std::string(a.text()); })
            .Property("bytes", [](catalog::Asset& a) {
              // Builds a new vector from the asset's bytes on each read, so a script that needs
              // them repeatedly should keep the result. The cast only changes the element type;
              // the values stay as stored.
              return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(a.bytes.data()),
                                          reinterpret_cast<const uint8_t*>(a.bytes.data()) + a.bytes.size());
            })
            .Property("width", [](catalog::Asset& a) { return a.width; })
            .Property("height", [](catalog::Asset& a) { return a.height; }));
  // Getters only as well; a script should ask IsValid before using the name or handle, since a
  // handle of 0 refers to no scene.
  r.Add(script::ClassBinding<SceneInstance>("SceneInstance")
            .Property("handle", [](SceneInstance& s) { return s.handle; })
            .Property("name", [](SceneInstance& s) { return s.name; })
            .Method("IsValid", [](SceneInstance& s) { return s.IsValid(); }));

  // Where a row lists two callables, the second is the short form without the GUID. It forwards to
  // the same function with nullopt, so both forms behave alike from there on.
  r.Add(script::ClassBinding<AddressableLoader>("AddressableLoader")
            .Static("LoadPrefab", &LoadPrefab,
                    [](const std::string& key, engine::Transform* parent, const engine::Vector3& position, LuaFunction fn) {
                      // The short form also leaves out the rotation, so the argument after the
                      // position is already the callback.
                      LoadPrefab(key, std::nullopt, parent, position, std::nullopt, std::move(fn));
                    })
            .Static("LoadScene",
                    [](const std::string& guid, int mode, LuaFunction fn) {
                      // Only mode 1 loads additively; every other number, such as 0 or 2, means
                      // Single. The GUID goes straight into the reference without passing through
                      // Ref, so an empty one still reaches the loader as a reference.
                      AddressableLoader::LoadScene(AssetReference{guid}, mode == 1 ? engine::LoadSceneMode::Additive : engine::LoadSceneMode::Single,
                                                   [fn = std::move(fn)](SceneInstance s) {
                                                     // Moved into a shared pointer so that the script can
                                                     // keep the instance after the callback ends. It is
                                                     // passed on without a validity test here.
                                                     if (fn) fn.Call(std::make_shared<SceneInstance>(std::move(s)));
                                                   });
                    })
            .Static("UnloadScene",
                    [](const std::string& name, LuaFunction fn) {
                      // The callback receives the name the loader reports, not the argument
                      // captured from the script.
                      AddressableLoader::UnloadScene(name, [fn = std::move(fn)](const std::string& n) {
                        if (fn) fn.Call(n);
                      });
                    })
            .Static("LoadText", &LoadText, [](const std::string& key, LuaFunction fn) { LoadText(key, std::nullopt, std::move(fn)); })
            .Static("LoadSprite", &LoadAssetRow<&AddressableLoader::LoadSprite>,
                    [](const std::string& key, LuaFunction fn) { LoadAssetRow<&AddressableLoader::LoadSprite>(key, std::nullopt, std::move(fn)); })
            .Static("LoadAudioClip", &LoadAssetRow<&AddressableLoader::LoadAudioClip>,
                    [](const std::string& key, LuaFunction fn) { LoadAssetRow<&AddressableLoader::LoadAudioClip>(key, std::nullopt, std::move(fn)); })
            .Static("LoadTexture", &LoadAssetRow<&AddressableLoader::LoadTexture>,
                    [](const std::string& key, LuaFunction fn) { LoadAssetRow<&AddressableLoader::LoadTexture>(key, std::nullopt, std::move(fn)); })
            .Static("EnableLogging", [] { AddressableLoader::EnableLogging(); })
            .Static("DisableLogging", [] { AddressableLoader::DisableLogging(); }));

  // These names match the strings from AddressableKeyTypeName, so script code and log lines use
  // the same words; keep both in step when adding a type.
  r.Add(script::EnumBinding<AddressableKeyType>("AddressableKeyType")
            .Value("All", AddressableKeyType::All)
            .Value("InPack", AddressableKeyType::InPack)
            .Value("ToDownload", AddressableKeyType::ToDownload)
            .Value("Event", AddressableKeyType::Event));
  // This and the two factories below turn a script function into a C++ callback that tolerates
  // nil. They capture nothing, so the rows can copy them by value; a capture by reference would
  // dangle after registration.
  auto sizeCallback = [](LuaFunction fn) {
    return [fn = std::move(fn)](double size) {
      if (fn) fn.Call(size);
    };
  };
  // Also serves the DataResource row further down, which reports a plain success flag too.
  auto resultCallback = [](LuaFunction fn) {
    return [fn = std::move(fn)](bool ok) {
      if (fn) fn.Call(ok);
    };
  };
  // The total is the byte count from the size query, so a script can work out the amount loaded
  // without asking again.
  auto progressCallback = [](LuaFunction fn) {
    return [fn = std::move(fn)](float percent, double total) {
      if (fn) fn.Call(percent, total);
    };
  };
  // The static rows go through the Start functions, which put the routine on the engine's
  // routines; the Method rows start it on the component instead.
  r.Add(script::ClassBinding<AddressableManager>("AddressableManager")
            .Static("GetAddressableLuaKey", [] { return AddressableManager::GetAddressableLuaKey(); })
            .Static("GetFormatedDownloadSize",
                    [](double size) {
                      // A script has no out parameter, so the unit travels as the second element
                      // of a tuple: 1536 gives 1.5 and "KB".
                      std::string unit;
                      double value = AddressableManager::GetFormatedDownloadSize(size, unit);
                      return std::tuple<double, std::string>(value, unit);
                    })
            .Static("GetDownloadSize",
                    [sizeCallback](std::vector<AddressableKeyType> types, LuaFunction fn) {
                      // The callback gets -1 when the query fails, so scripts must test for a
                      // negative size before formatting it.
                      AddressableManager::StartGetDownloadSize(Types(std::move(types)), sizeCallback(std::move(fn)));
                    })
            .Static("TryDownload",
                    [resultCallback, progressCallback](std::vector<AddressableKeyType> types, LuaFunction result,
                                                       LuaFunction progress, bool checkCatalog) {
                      // The result function comes before the progress function, in the same order
                      // as in the C++ call. Both are script functions, so swapping them would
                      // still compile and misroute the reports.
                      AddressableManager::StartTryDownload(std::move(types), resultCallback(std::move(result)),
                                                           progressCallback(std::move(progress)), checkCatalog);
                    })
            .StaticProperty(
                "Instance", [] { return AddressableManager::Instance.get(); })
            .Method("GetDownloadSizeAsync",
                    [sizeCallback](AddressableManager& m, std::vector<AddressableKeyType> types, LuaFunction fn) {
                      // The routine is started with m as its owner, so this form needs a live
                      // instance, which scripts get from the Instance property.
                      m.GetDownloadSizeAsync(std::move(types), sizeCallback(std::move(fn)));
                    })
            .Method("TryDownloadAsync",
                    [resultCallback, progressCallback](AddressableManager& m, std::vector<AddressableKeyType> types,
                                                       LuaFunction result, LuaFunction progress, bool checkCatalog) {
                      m.TryDownloadAsync(std::move(types), resultCallback(std::move(result)), progressCallback(std::move(progress)),
                                         checkCatalog);
                    })
            .StaticField("bNeedAllRes", &AddressableManager::bNeedAllRes));

  // The reference appears to scripts as its GUID text, the same form the load rows accept, so it
  // can be passed straight to them. Writing an empty text makes the reference invalid.
  r.Add(script::ClassBinding<ResConfig>("ResConfig")
            .Constructor<>()
            .Field("shortName", &ResConfig::shortName)
            .Field("fileKey", &ResConfig::fileKey)
            .Property(
                "assetReference", [](ResConfig& c) { return c.assetReference.guid; },
                [](ResConfig& c, const std::string& guid) { c.assetReference.guid = guid; })
            .Method("UpdateFileKey", [](ResConfig& c) { c.UpdateFileKey(); })
            .Method("UpdateAssetReference", [](ResConfig& c) { c.UpdateAssetReference(); }));
  // The lambdas take the list by reference, so the update methods work on the script's own object
  // rather than on a copy.
  r.Add(script::ClassBinding<ResConfigList>("ResConfigList")
            .Constructor<>()
            .Field("resConfigList", &ResConfigList::resConfigList)
            .Method("GetConfig", [](ResConfigList& l, const std::string& name) { return l.GetConfig(name); })
            .Method("GenShortNameToLuaFile", [](ResConfigList& l) { l.GenShortNameToLuaFile(); })
            .Method("UpdateAndDeleteNull", [](ResConfigList& l) { l.UpdateAndDeleteNull(); })
            .Method("UpdateFileKeys", [](ResConfigList& l) { l.UpdateFileKeys(); })
            .Method("UpdateAssetReferences", [](ResConfigList& l) { l.UpdateAssetReferences(); }));
  // The callback carries only the success flag; ConfigMap is bound as a static field of the class,
  // so it is read without an instance.
  r.Add(script::ClassBinding<DataResource>("DataResource")
            .Static("LoadDataConfig",
                    [resultCallback](LuaFunction fn) { DataResource::LoadDataConfig(resultCallback(std::move(fn))); })
            .StaticField("ConfigMap", &DataResource::ConfigMap));

  // Scripts get nothing for a missing, unreadable or refused file alike; only the log tells some
  // of these apart. If the engine shuts down first, the function may never be called.
  r.Add(script::ClassBinding<CDNLoader>("CDNLoader")
            .Static("LoadText", [](const std::string& path, LuaFunction fn) { CDNLoader::LoadText(path, TextCallback(std::move(fn))); }));
  // Width and height come from the texture and fall back to 0 without one, so scripts can read
  // them on any sprite. The other two properties don't depend on the texture.
  r.Add(script::ClassBinding<UrlSprite>("UrlSprite")
            .Property("width", [](UrlSprite& s) { return s.texture ? s.texture->width : 0; })
            .Property("height", [](UrlSprite& s) { return s.texture ? s.texture->height : 0; })
            .Property("rect", [](UrlSprite& s) { return s.rect; })
            .Property("pivot", [](UrlSprite& s) { return s.pivot; }));
  r.Add(script::ClassBinding<LoadUrlImage>("LoadUrlImage")
            .StaticProperty("Instance", [] { return LoadUrlImage::Instance(); })
            .Method("LoadSprite", [](LoadUrlImage& l, const std::string& url, LuaFunction fn) {
              // The shared pointer is handed on as it arrives, without a null test, and gives the
              // script a share in the sprite's ownership.
              l.LoadSprite(url, [fn = std::move(fn)](std::shared_ptr<UrlSprite> s) {
                if (fn) fn.Call(s);
              });
            }));
}
