// The remote content system: one catalogue merged from the built-in content and the cached
// remote catalogue; locations by key or label; asset loads by key or GUID with reference
// counts; prefab instantiation; scene loads; download sizes; verified dependency downloads
// with progress; catalogue check and update over HTTP(S).
//
// Threads: every public member is main-thread only. Downloads run on the content system's own
// I/O threads and hand their results to the main thread through the engine's MainThreadQueue.
// The content system must be destroyed before the Engine it was made with.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/catalog/Bundle.h"
#include "platform/catalog/BundleStore.h"
#include "platform/catalog/Catalog.h"
#include "platform/engine/AsyncOperation.h"
#include "platform/engine/Math.h"
#include "platform/engine/Ref.h"
#include "platform/engine/SceneManager.h"

namespace engine {
class Engine;
class SceneObject;
}  // namespace engine
namespace io {
class IoPool;
class HttpClient;
}  // namespace io

namespace catalog {

struct ContentOptions {
  std::filesystem::path builtinDir;  // read-only content packed with the app (catalog.json + bundles); may be empty
  std::filesystem::path cacheDir;    // writable; usually <writable dir>/content
  std::string remoteUrl;             // content server base URL ("" = built-in content only)
  int maxParallelDownloads = 4;
  int stallTimeoutMs = 30000;        // a download that receives nothing this long fails
  std::string caFile;                // trusted CAs for https (tests); empty = the system's store
};

struct Asset {
  std::string key;
  std::string guid;
  AssetType type = AssetType::Data;
  std::vector<std::byte> bytes;
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
  // PNG pictures (textures, sprites): their size from the header; 0 otherwise.
  int width = 0, height = 0;
};
using AssetPtr = std::shared_ptr<const Asset>;

// A load's result is read once the operation is done. `asset` is null when the key names no
// asset or the asset's bundle is not available (logged once, naming the key).
struct AssetLoad : engine::AsyncOperation {
  AssetPtr asset;
};
struct InstantiateOp : engine::AsyncOperation {
  engine::Ref<engine::SceneObject> object;
};
struct SceneOp : engine::AsyncOperation {
  int sceneHandle = 0;  // 0: no scene
  std::string sceneName;
};
struct CatalogCheckOp : engine::AsyncOperation {
  std::vector<std::string> catalogs;  // ids with an update on the server
};
struct SizeOp : engine::AsyncOperation {
  int64_t bytes = 0;
};

// Progress is readable every frame; percent() reaches 1 in the frame before the operation is
// done (never earlier, and only on success).
class DownloadOp : public engine::AsyncOperation {
 public:
  float percent() const;
  int64_t totalBytes() const { return m_total; }
  int64_t downloadedBytes() const { return m_bytes.load(); }

 private:
  friend class ContentSystem;
  friend struct DownloadRun;
  int64_t m_total = 0;
  std::atomic<int64_t> m_bytes{0};
  bool m_finalFrame = false;
};

struct DownloadRun;
class FetchHandle;
struct FetchOptions;

class ContentSystem {
 public:
  // Body bytes a bundle download may hold unread (the I/O layer's cap, per download in flight).
  static constexpr size_t kReceiveBufferBytes = 1 << 20;
  ContentSystem(engine::Engine& engine, ContentOptions options);
  // Aborts downloads in flight and waits for their I/O to end.
  ~ContentSystem();
  ContentSystem(const ContentSystem&) = delete;
  ContentSystem& operator=(const ContentSystem&) = delete;

  // Reads the built-in and cached remote catalogues and merges them (remote entries win).
  // A missing or corrupt cached catalogue is logged and the built-in one used alone. Returns
  // false only when no catalogue at all could be read.
  bool Initialize(std::string* error = nullptr);
  const Catalog& catalog() const { return m_catalog; }
  BundleStore& store() { return m_store; }

  // Locations: the keys that exist for a key, GUID or label (empty when none).
  std::vector<std::string> Locate(std::string_view keyOrGuidOrLabel) const;
  bool Exists(std::string_view keyOrGuid) const { return Resolve(keyOrGuid) != nullptr; }

  // Loads by key or GUID; completes on a later frame. Each successful load adds one reference.
  std::shared_ptr<AssetLoad> LoadAsset(std::string_view keyOrGuid);
  // Synchronous form (start-up, tools, benchmarks). Throws std::runtime_error when a bundle
  // cannot be read; null when absent or unavailable.
  AssetPtr LoadAssetNow(std::string_view keyOrGuid);
  // Drops one reference; at zero the asset leaves memory. Bundles stay open for later loads
  // (at most 64; past that, those no loaded asset uses are closed).
  void Release(std::string_view key);
  // Adds one reference to an asset already loaded (a copy of what holds one); nothing when it
  // is not loaded.
  void Retain(std::string_view key);
  int RefCount(std::string_view key) const;
  size_t LoadedAssetCount() const { return m_loaded.size(); }
  size_t OpenBundleCount() const { return m_readers.size(); }

  // Instantiates a prefab under parent at local position/rotation. The template stays
  // referenced until the instance is destroyed.
  std::shared_ptr<InstantiateOp> Instantiate(std::string_view keyOrGuid, engine::SceneObject* parent,
                                             engine::Vector3 position = {}, engine::Quaternion rotation = {});
  // Loads a scene asset by key, GUID or scene name (the key's file name without ".scene"),
  // Single replacing the open scenes; completes after the engine applied it. The engine's own
  // scene loads by name come here too for names it has no builder of.
  std::shared_ptr<SceneOp> LoadScene(std::string_view keyOrGuid, engine::LoadSceneMode mode);
  std::shared_ptr<engine::AsyncOperation> UnloadScene(int sceneHandle);

  // Bytes still to download for every asset carrying any of the labels (with dependencies);
  // bundles already present and verified count 0.
  int64_t DownloadSizeNow(std::span<const std::string> labels);
  std::shared_ptr<SizeOp> GetDownloadSize(std::span<const std::string> labels);
  // Downloads the missing bundles of those assets, at most maxParallelDownloads at a time.
  std::shared_ptr<DownloadOp> DownloadDependencies(std::span<const std::string> labels);

  // Asks the server whether its catalogue differs from the cached one: catalogs lists "remote"
  // when it does. Fails when no remote URL is set or the server cannot be reached.
  std::shared_ptr<CatalogCheckOp> CheckForCatalogUpdates();
  // Fetches, verifies (against the published hash) and stores the remote catalogue, then
  // merges it. On any failure the old catalogue stays in use and on disk.
  std::shared_ptr<engine::AsyncOperation> UpdateCatalogs(std::vector<std::string> catalogs);

  // Test and tool seams.
  const ContentOptions& options() const { return m_options; }
  uint64_t downloadsStarted() const { return m_downloadsStarted; }

 private:
  friend struct DownloadRun;
  const AssetEntry* Resolve(std::string_view keyOrGuid) const;
  const AssetEntry* ResolveScene(std::string_view what, std::string* error) const;
  std::vector<const AssetEntry*> ScenesNamed(std::string_view what) const;  // by key, GUID or name
  // The scene's JSON, loaded from its verified bundle and parsed once to prove it builds.
  std::optional<std::string> PrepareScene(std::string_view what, std::string* sceneName, std::string* error);
  AssetPtr Load(const AssetEntry& entry, bool* unavailable);
  const BundleReader* Reader(const std::string& bundle, std::string* why);
  void EnsureNetwork();
  FetchOptions FetchOpts(size_t maxBytes);
  std::string BundleUrl(const std::string& name) const { return m_options.remoteUrl + "/" + name; }
  void Merge(std::optional<Catalog> remote);
  template <typename Op>
  void CompleteLater(std::shared_ptr<Op> op, std::string error = {});
  bool Post(std::function<void()> work);
  void DropFetch(const std::shared_ptr<FetchHandle>& fetch);

  engine::Engine& m_engine;
  ContentOptions m_options;
  BundleStore m_store;
  Catalog m_catalog;
  std::string m_remoteHash;   // hash of the cached remote catalogue in use ("" = none)
  std::string m_checkedHash;  // hash the last check saw on the server
  struct Loaded {
    AssetPtr asset;
    int refs = 0;
    std::string bundle;
  };
  std::map<std::string, Loaded, std::less<>> m_loaded;
  static constexpr size_t kMaxOpenBundles = 64;
  std::map<std::string, BundleReader, std::less<>> m_readers;
  std::set<std::string, std::less<>> m_ready;  // bundles opened and verified with their dependencies
  // scene name -> JSON, one per queued engine load (the same scene may be queued twice)
  std::multimap<std::string, std::string, std::less<>> m_pendingScenes;
  std::shared_ptr<ContentSystem*> m_alive;  // instances hold a weak copy to release their template

  std::unique_ptr<io::IoPool> m_pool;
  std::unique_ptr<io::HttpClient> m_client;
  std::vector<std::shared_ptr<DownloadRun>> m_runs;
  std::vector<std::shared_ptr<FetchHandle>> m_fetches;  // catalogue fetches in flight
  uint64_t m_downloadsStarted = 0;
};

}  // namespace catalog
