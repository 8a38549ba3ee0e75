// The one door through which host code and scripts load content: prefab instances, scenes,
// texts (unscrambling data text), sprites, audio clips, textures and any asset type; counters
// of the loads in flight with warnings when scene and asset operations overlap; optional load
// logging into crash-log breadcrumbs. Static; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/AssetReference.h"
#include "content/WhenDone.h"
#include "platform/catalog/ContentSystem.h"
#include "platform/engine/AsyncOperation.h"
#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneManager.h"

namespace engine {
class SceneObject;
class Transform;
}  // namespace engine

// What LoadScene hands back; `handle` 0 refers to no valid scene.
struct SceneInstance {
  int handle = 0;
  std::string name;
  bool IsValid() const { return handle != 0; }
};

// How an asset of type T is made from the content system's bytes. Specialise for data types
// (ResConfigList does); the default hands out the raw asset.
template <typename T>
struct AssetFrom {
  static std::shared_ptr<T> Make(const catalog::AssetPtr& asset) { return std::const_pointer_cast<T>(asset); }
};

// The awaitable form's result.
template <typename T>
struct AssetResult : engine::AsyncOperation {
  std::shared_ptr<T> value;
};

class AddressableLoader {
 public:
  using AssetPtr = catalog::AssetPtr;
  using AssetCallback = std::function<void(AssetPtr)>;

  static std::string ValidateFileKey(std::string_view fileKey);

  static void LoadPrefab(std::string_view fileKey, const AssetReference* asset, engine::SceneObject* parent,
                         engine::Vector3 position, engine::Quaternion rotation,
                         std::function<void(engine::SceneObject*)> callback);
  static void LoadScene(const AssetReference& asset, engine::LoadSceneMode mode, std::function<void(SceneInstance)> callback);
  // The same by content key, GUID or scene name (the key's file name without ".scene").
  static void LoadScene(std::string_view key, engine::LoadSceneMode mode, std::function<void(SceneInstance)> callback) {
    LoadScene(AssetReference{std::string(key)}, mode, std::move(callback));
  }
  static void UnloadScene(const std::string& sceneName, std::function<void(const std::string&)> callback);
  static void LoadText(std::string_view fileKey, const AssetReference* asset, std::function<void(std::optional<std::string>)> callback);
  static void LoadSprite(std::string_view fileKey, const AssetReference* asset, AssetCallback callback);
  static void LoadAudioClip(std::string_view fileKey, const AssetReference* asset, AssetCallback callback);
  static void LoadTexture(std::string_view fileKey, const AssetReference* asset, AssetCallback callback);

  // Generic load, awaitable form: the error of the content system (if any) is the operation's.
  template <typename T>
  static std::shared_ptr<AssetResult<T>> LoadAssetAsync(std::string_view fileKey, const AssetReference* asset) {
    auto result = std::make_shared<AssetResult<T>>();
    LoadRaw(fileKey, asset, [result](AssetPtr a, std::string error) {
      if (error.empty() && a) {
        try {
          result->value = AssetFrom<T>::Make(a);
        } catch (const std::exception& e) {
          error = e.what();
        }
      }
      result->Complete(std::move(error));
    });
    return result;
  }
  // Callback form: a failed load is logged and then called back with nothing, so callers that
  // count their loads always hear back.
  template <typename T>
  static void LoadAsset(std::string_view fileKey, const AssetReference* asset, std::function<void(std::shared_ptr<T>)> callback) {
    std::string key(fileKey);
    content_detail::WhenDone(LoadAssetAsync<T>(fileKey, asset), [key, callback = std::move(callback)](AssetResult<T>& op) {
      if (!op.error().empty()) ReportLoadError(key, op.error());
      CallSafely([&] {
        if (callback) callback(op.value);
      });
    });
  }

  static void EnableLogging();
  static void DisableLogging();

  // Observable state (tests, diagnostics).
  static int assetLoadingCounter() { return m_assetLoadingCounter; }
  static int loadingSceneOp() { return m_loadingSceneOp; }
  static int unloadingSceneOp() { return m_unloadingSceneOp; }
  static bool logEnabled() { return m_logEnabled; }
  static const std::vector<SceneInstance>& loadedScenes() { return m_loadedScenes; }
  // Back to the start state (tests).
  static void ResetForTests();

  static bool AssetLoadingCheck(std::string_view info);
  static bool SceneLoadingCheck();
  static bool SceneUnloadCheck();
  static void OnMessageReceived(std::string_view condition, std::string_view stackTrace, int logType);

 private:
  // Loads through the reference, then by key when that gave nothing; done(asset, error) runs
  // once, with the counter already brought back.
  static void LoadRaw(std::string_view fileKey, const AssetReference* asset, std::function<void(AssetPtr, std::string)> done);
  static void ReportLoadError(const std::string& key, const std::string& error);
  template <typename F>
  static void CallSafely(F&& f) {
    try {
      f();
    } catch (...) {
      // An error raised by a receiver's callback is its own; the loader's state is already settled.
    }
  }
  static void Warn(const std::string& message);
  static void LogLoad(const std::string& message);

  inline static int32_t m_assetLoadingCounter = 0;
  inline static int32_t m_loadingSceneOp = 0;
  inline static int32_t m_unloadingSceneOp = 0;
  inline static bool m_logEnabled = false;
  inline static int m_logListener = 0;
  inline static std::vector<SceneInstance> m_loadedScenes;
};
