// The asset loader over the content system.
#include "content/AddressableLoader.h"

#include <fmt/format.h>

#include "boot/core/FirebaseManager.h"
#include "content/ContentAccess.h"
#include "content/WhenDone.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"
#include "protect/Crypt.h"

using content_detail::WhenDone;
using engine::Log;

namespace {

// Throws instead of returning null, so callers can use the result unchecked. LoadRaw catches this
// and turns it into a failed load.
catalog::ContentSystem* System(const std::string& what) {
  catalog::ContentSystem* cs = ContentAccess::Get();
  if (!cs) throw std::runtime_error("no content system for " + what);
  return cs;
}

}  // namespace

// Applying it twice changes nothing: "Data/a.bytes" becomes "Assets/Data/a.bytes", which then
// passes through as it is. The prefix test is case-sensitive.
std::string AddressableLoader::ValidateFileKey(std::string_view fileKey) {
  if (fileKey.starts_with("Assets/")) return std::string(fileKey);
  return "Assets/" + std::string(fileKey);
}

void AddressableLoader::Warn(const std::string& message) {
  Log::Warning(message);
  Tandem::FirebaseManager::Instance().CrashlyticsLog(message);
}

void AddressableLoader::LogLoad(const std::string& message) {
  if (!m_logEnabled) return;
  Log::Info(message);
  Tandem::FirebaseManager::Instance().CrashlyticsLog(message);
}

// Reports an overlap with a scene operation but stops nothing: LoadRaw, LoadTexture and LoadPrefab
// ignore the answer and go on loading.
bool AddressableLoader::AssetLoadingCheck(std::string_view info) {
  if (m_loadingSceneOp > 0) {
    Warn(fmt::format("Loading {} while loading scene", info));
    return false;
  }
  if (m_unloadingSceneOp > 0) {
    Warn(fmt::format("Loading {} while unloading scene", info));
    return false;
  }
  return true;
}

// LoadScene ignores the answer, so an overlap is only warned about. Another scene load already in
// progress is not reported.
bool AddressableLoader::SceneLoadingCheck() {
  if (m_assetLoadingCounter > 0) {
    Warn("Loading scene while loading assets");
    return false;
  }
  if (m_unloadingSceneOp > 0) {
    Warn("Loading scene while unloading scene");
    return false;
  }
  return true;
}

bool AddressableLoader::SceneUnloadCheck() {
  if (m_assetLoadingCounter > 0) {
    Warn("Unloading scene while loading assets");
    return false;
  }
  if (m_loadingSceneOp > 0) {
    Warn("Unloading scene while loading scene");
    return false;
  }
  return true;
}

void AddressableLoader::ReportLoadError(const std::string& key, const std::string& error) {
  Log::Error(fmt::format("AddressableLoader load {} failed: {}", key, error));
}

// Tries a valid reference's guid first and falls back to the key only if that load ends with
// neither an asset nor an error; an error ends the attempt. Every path goes through finish, so
// done also hears of failures.
void AddressableLoader::LoadRaw(std::string_view fileKey, const AssetReference* asset,
                                std::function<void(AssetPtr, std::string)> done) {
  std::string key(fileKey);
  AssetLoadingCheck(key);
  LogLoad("Loading asset " + key);
  // Raised before anything can fail, so the decrement in finish is matched even when there is no
  // content system.
  ++m_assetLoadingCounter;
  auto finish = [done = std::move(done)](AssetPtr a, std::string error) {
    // Lowered before done runs, so a scene load started from the callback is not warned about this
    // finished asset.
    --m_assetLoadingCounter;
    done(std::move(a), std::move(error));
  };
  catalog::ContentSystem* cs;
  try {
    cs = System(key);
  } catch (const std::exception& e) {
    finish(nullptr, e.what());
    return;
  }
  // Captures by value because it may run after LoadRaw has returned. The key is an owned string
  // for the same reason, as fileKey is only a view.
  auto byKey = [cs, key, finish]() {
    WhenDone(cs->LoadAsset(key), [finish](catalog::AssetLoad& op) { finish(op.asset, op.error()); });
  };
  if (asset && asset->RuntimeKeyIsValid()) {
    WhenDone(cs->LoadAsset(asset->guid), [finish, byKey](catalog::AssetLoad& op) {
      if (!op.error().empty()) return finish(nullptr, op.error());
      if (op.asset) return finish(op.asset, {});
      byKey();
    });
    return;
  }
  byKey();
}

void AddressableLoader::LoadText(std::string_view fileKey, const AssetReference* asset,
                                 std::function<void(std::optional<std::string>)> callback) {
  std::string key = ValidateFileKey(fileKey);
  LoadRaw(key, asset, [key, callback = std::move(callback)](AssetPtr a, std::string error) {
    if (!error.empty()) ReportLoadError(key, error);
    std::optional<std::string> text;
    if (a) {
      // Only non-empty .bytes files under Assets/Data/ that do not already start as JSON are
      // decoded. "Data/items.bytes" qualifies, because the key has its prefix by now;
      // "Assets/Data/items.json" is taken as it is.
      if (key.ends_with(".bytes") && key.starts_with("Assets/Data/") && !a->bytes.empty() && !Crypt::IsJsonStarted(a->bytes)) {
        // CryptBytes works in place, so it gets a copy and the loaded asset's own bytes stay
        // unchanged.
        std::vector<std::byte> plain = a->bytes;
        Crypt::CryptBytes(plain);
        text.emplace(reinterpret_cast<const char*>(plain.data()), plain.size());
      }
      // Covers assets that needed no decoding and a decoding that came out empty. Without an asset
      // the text stays absent, so the callback can tell a failed load from an empty file.
      if (!text || text->empty()) text.emplace(a->text());
    }
    CallSafely([&] {
      if (callback) callback(std::move(text));
    });
  });
}

void AddressableLoader::LoadSprite(std::string_view fileKey, const AssetReference* asset, AssetCallback callback) {
  LoadAsset<const catalog::Asset>(fileKey, asset, std::move(callback));
}

void AddressableLoader::LoadAudioClip(std::string_view fileKey, const AssetReference* asset, AssetCallback callback) {
  LoadAsset<const catalog::Asset>(fileKey, asset, std::move(callback));
}

// The location query serves loads by key only; a valid reference takes the general path.
void AddressableLoader::LoadTexture(std::string_view fileKey, const AssetReference* asset, AssetCallback callback) {
  if (asset && asset->RuntimeKeyIsValid()) {
    LoadAsset<const catalog::Asset>(fileKey, asset, std::move(callback));
    return;
  }
  std::string key = ValidateFileKey(fileKey);
  AssetLoadingCheck(key);
  LogLoad("Loading asset " + key);
  catalog::ContentSystem* cs = ContentAccess::Get();
  // The location query answers at once; a key without a location gives nothing, unreported.
  if (!cs || cs->Locate(key).empty()) {
    CallSafely([&] {
      if (callback) callback(nullptr);
    });
    return;
  }
  // Raised only after the early return above, which has no matching decrement.
  ++m_assetLoadingCounter;
  WhenDone(cs->LoadAsset(key), [key, callback = std::move(callback)](catalog::AssetLoad& op) {
    --m_assetLoadingCounter;
    if (!op.error().empty()) ReportLoadError(key, op.error());
    CallSafely([&] {
      if (callback) callback(op.asset);
    });
  });
}

// Follows the same order as LoadRaw, guid first and then key, but creates an object in the scene.
// The callback runs on failure too, with null.
void AddressableLoader::LoadPrefab(std::string_view fileKey, const AssetReference* asset, engine::SceneObject* parent,
                                   engine::Vector3 position, engine::Quaternion rotation,
                                   std::function<void(engine::SceneObject*)> callback) {
  std::string info(fileKey);
  AssetLoadingCheck(info);
  ++m_assetLoadingCounter;
  // The parent may be destroyed while the guid attempt is running. The Ref then reads as null when
  // byKey asks for it, where a raw pointer would dangle.
  engine::Ref<engine::SceneObject> parentRef(parent);
  auto finish = [info, position, rotation, callback](engine::SceneObject* made, std::string error) {
    --m_assetLoadingCounter;
    if (!error.empty()) ReportLoadError(info, error);
    if (made) {
      // The pose is set again on the finished object, with position applied as the local position,
      // that is, relative to the parent.
      made->transform()->SetRotation(rotation);
      made->transform()->SetLocalPosition(position);
    }
    CallSafely([&] {
      if (callback) callback(made);
    });
  };
  catalog::ContentSystem* cs = ContentAccess::Get();
  // Goes through finish because the counter is already raised; a plain return would leave it
  // raised for good.
  if (!cs) return finish(nullptr, "no content system for " + info);
  std::string key = ValidateFileKey(fileKey);
  auto byKey = [cs, key, parentRef, position, rotation, finish]() {
    WhenDone(cs->Instantiate(key, parentRef.get(), position, rotation),
             [finish](catalog::InstantiateOp& op) { finish(op.object.get(), op.error()); });
  };
  if (asset && asset->RuntimeKeyIsValid()) {
    WhenDone(cs->Instantiate(asset->guid, parent, position, rotation), [finish, byKey](catalog::InstantiateOp& op) {
      if (!op.error().empty()) return finish(nullptr, op.error());
      if (op.object) return finish(op.object.get(), {});
      byKey();
    });
    return;
  }
  byKey();
}

void AddressableLoader::LoadScene(const AssetReference& asset, engine::LoadSceneMode mode, std::function<void(SceneInstance)> callback) {
  SceneLoadingCheck();
  LogLoad("loading scene");
  ++m_loadingSceneOp;
  catalog::ContentSystem* cs = ContentAccess::Get();
  auto finish = [callback](SceneInstance scene, std::string error) {
    // Lowering the counter and recording the scene both come before the callback, so the callback
    // can call UnloadScene for this scene at once: it is found by name and raises no warning about
    // this load.
    --m_loadingSceneOp;
    if (!error.empty()) Log::Error("AddressableLoader load scene failed: " + error);
    if (scene.IsValid()) m_loadedScenes.push_back(scene);
    CallSafely([&] {
      if (callback) callback(scene);
    });
  };
  if (!cs) return finish({}, "no content system");
  WhenDone(cs->LoadScene(asset.guid, mode),
           [finish](catalog::SceneOp& op) { finish(SceneInstance{op.sceneHandle, op.sceneName}, op.error()); });
}

// Unloads only scenes that LoadScene recorded. An unknown name, or a scene that is already gone,
// counts as done: the callback still gets the name and no error is logged.
void AddressableLoader::UnloadScene(const std::string& sceneName, std::function<void(const std::string&)> callback) {
  SceneUnloadCheck();
  LogLoad("Unloading scene " + sceneName);
  ++m_unloadingSceneOp;
  auto finish = [sceneName, callback](std::string error) {
    --m_unloadingSceneOp;
    if (!error.empty()) Log::Error("AddressableLoader unload scene " + sceneName + " failed: " + error);
    CallSafely([&] {
      if (callback) callback(sceneName);
    });
  };
  // With several scenes of one name, the one recorded earliest goes first, one per call.
  auto it = std::find_if(m_loadedScenes.begin(), m_loadedScenes.end(), [&](const SceneInstance& s) { return s.name == sceneName; });
  if (it == m_loadedScenes.end()) return finish({});
  // Copied because the erase below invalidates the iterator. Erasing before the unload starts
  // keeps a repeated call from unloading the same entry twice.
  SceneInstance scene = *it;
  m_loadedScenes.erase(it);
  catalog::ContentSystem* cs = ContentAccess::Get();
  engine::Engine* e = engine::Engine::Current();
  // A recorded scene may have left by another route, so its handle is looked up among the scenes
  // now loaded. A missing content system also leaves this false, which keeps the unload call below
  // from using a null pointer.
  bool valid = false;
  if (cs && e)
    for (size_t i = 0; i < e->scenes().sceneCount(); ++i) valid |= e->scenes().GetSceneAt(i)->handle() == scene.handle;
  if (!valid) return finish({});
  WhenDone(cs->UnloadScene(scene.handle), [finish](engine::AsyncOperation& op) { finish(op.error()); });
}

void AddressableLoader::EnableLogging() {
  // A second subscription would overwrite the stored listener id, and the first listener could
  // then no longer be removed.
  if (m_logEnabled) return;
  m_logEnabled = true;
  m_logListener = Log::Subscribe([](const engine::LogMessage& m) {
    OnMessageReceived(m.text, m.stack, static_cast<int>(m.level));
  });
}

void AddressableLoader::DisableLogging() {
  if (!m_logEnabled) return;
  m_logEnabled = false;
  Log::Unsubscribe(m_logListener);
}

// Forwards the text alone; stack and level are dropped.
void AddressableLoader::OnMessageReceived(std::string_view condition, std::string_view, int) {
  Tandem::FirebaseManager::Instance().CrashlyticsLog(std::string(condition));
}

// Call it only when no operation is pending: one that finishes later would still lower its
// counter, taking it below zero.
void AddressableLoader::ResetForTests() {
  DisableLogging();
  m_assetLoadingCounter = m_loadingSceneOp = m_unloadingSceneOp = 0;
  m_loadedScenes.clear();
}
