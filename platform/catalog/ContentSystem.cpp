// The content system: catalogue, loads, instances, scenes, sizes, downloads, updates.
#include "platform/catalog/ContentSystem.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/catalog/BundleDownload.h"
#include "platform/catalog/HttpFetch.h"
#include "platform/engine/Trace.h"
#include "platform/catalog/Prefab.h"
#include "platform/catalog/Sha256.h"
#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/io/HttpClient.h"
#include "platform/io/IoPool.h"

namespace catalog {

using engine::Log;

namespace {

constexpr size_t kMaxHashBytes = 1024;

// The template of an instantiated prefab stays referenced while the instance lives, and while
// each copy a script made of the instance (engine Instantiate) lives: a copy holds a reference
// of its own. Given back when the component is freed, so an instance or copy that never woke
// (built inactive, destroyed so) gives its reference back too.
class ContentInstance final : public engine::Cloneable<ContentInstance> {
 public:
  ContentInstance(std::weak_ptr<ContentSystem*> system, std::string key) : m_system(std::move(system)), m_key(std::move(key)) {}
  ContentInstance(const ContentInstance& other)
      : engine::Cloneable<ContentInstance>(other), m_system(other.m_system), m_key(other.m_key) {
    if (auto s = m_system.lock()) (*s)->Retain(m_key);
  }
  ~ContentInstance() override {
    if (auto s = m_system.lock()) (*s)->Release(m_key);
  }
  std::string TypeName() const override { return "ContentInstance"; }

 private:
  std::weak_ptr<ContentSystem*> m_system;
  std::string m_key;
};

void PngSize(Asset& a) {
  static constexpr unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (a.bytes.size() < 24 || std::memcmp(a.bytes.data(), kSig, 8) != 0) return;
  auto be32 = [&](size_t at) {
    return (uint32_t(a.bytes[at]) << 24) | (uint32_t(a.bytes[at + 1]) << 16) | (uint32_t(a.bytes[at + 2]) << 8) |
           uint32_t(a.bytes[at + 3]);
  };
  a.width = static_cast<int>(std::min<uint32_t>(be32(16), INT32_MAX));
  a.height = static_cast<int>(std::min<uint32_t>(be32(20), INT32_MAX));
}

std::string TrimText(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  return s.substr(b);
}

}  // namespace

// Shared between the main thread and the I/O threads of one DownloadDependencies call.
// m_mutex guards queue, active and results; the op's byte counter is atomic.
struct DownloadRun : std::enable_shared_from_this<DownloadRun> {
  std::shared_ptr<DownloadOp> op;
  std::weak_ptr<ContentSystem*> alive;
  engine::MainThreadQueue* mainThread = nullptr;
  io::HttpClient* client = nullptr;
  io::IoPool* pool = nullptr;
  int maxParallel = 4;

  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::pair<BundleInfo, DownloadSpec>> queue;
  std::vector<std::shared_ptr<BundleDownload>> active;
  std::vector<std::pair<BundleInfo, std::shared_ptr<BundleDownload>>> finished;
  std::map<const BundleDownload*, BundleInfo> infoOf;
  bool aborted = false;
  uint64_t started = 0;

  // Called with mutex held.
  void StartMore(std::vector<std::shared_ptr<BundleDownload>>& toStart) {
    while (!aborted && !queue.empty() && static_cast<int>(active.size()) < maxParallel) {
      auto [info, spec] = std::move(queue.front());
      queue.pop_front();
      std::weak_ptr<DownloadRun> weak = weak_from_this();
      auto d = std::make_shared<BundleDownload>(*client, pool->Context(), std::move(spec),
                                                [weak](BundleDownload& done) {
                                                  if (auto self = weak.lock()) self->OnDone(done);
                                                },
                                                &op->m_bytes);
      infoOf[d.get()] = std::move(info);
      active.push_back(d);
      toStart.push_back(d);
      ++started;
    }
  }

  void Kick() {
    std::vector<std::shared_ptr<BundleDownload>> toStart;
    {
      std::lock_guard lock(mutex);
      StartMore(toStart);
    }
    for (auto& d : toStart) d->Start();
  }

  // I/O thread (or inside Start for an immediate failure).
  void OnDone(BundleDownload& d) {
    std::vector<std::shared_ptr<BundleDownload>> toStart;
    bool all = false;
    {
      std::lock_guard lock(mutex);
      auto it = std::find_if(active.begin(), active.end(), [&](auto& p) { return p.get() == &d; });
      if (it == active.end()) return;
      finished.emplace_back(infoOf[&d], *it);
      infoOf.erase(&d);
      active.erase(it);
      if (aborted) queue.clear();
      StartMore(toStart);
      all = active.empty() && queue.empty();
      if (all) idle.notify_all();
    }
    for (auto& s : toStart) s->Start();
    if (all && !aborted) {
      auto self = shared_from_this();
      mainThread->Post([self] { self->Finish(); });
    }
  }

  // Main thread: install what verified, then report. Success shows 100% for one frame first.
  void Finish() {
    auto sys = alive.lock();
    if (!sys) return;
    std::string errors;
    bool installed = false;
    for (auto& [info, d] : finished) {
      std::string error = d->error();
      // A newly installed copy replaces what an open reader holds: reopen on the next load.
      (*sys)->m_readers.erase(info.name);
      (*sys)->m_ready.clear();  // dependents of the new copy are checked again too
      if (d->ok() && (*sys)->m_store.Install(info, d->spec().partial, &error, false)) {
        installed = true;
        continue;
      }
      Log::Errorf("content: {}", error);
      if (!errors.empty()) errors += "; ";
      errors += error;
    }
    // The renames are on disk before anyone hears of them.
    if (installed) (*sys)->m_store.SyncInstalled();
    auto& runs = (*sys)->m_runs;
    runs.erase(std::remove(runs.begin(), runs.end(), shared_from_this()), runs.end());
    if (!errors.empty()) {
      op->Complete(errors);
      return;
    }
    op->m_finalFrame = true;
    auto o = op;
    mainThread->Post([o] { o->Complete(); });
  }

  void AbortAndWait() {
    std::vector<std::shared_ptr<BundleDownload>> running;
    {
      std::lock_guard lock(mutex);
      aborted = true;
      queue.clear();
      running = active;
    }
    for (auto& d : running) d->Abort();
    std::unique_lock lock(mutex);
    idle.wait(lock, [&] { return active.empty(); });
  }
};

float DownloadOp::percent() const {
  if (isDone()) return succeeded() ? 1.f : std::min(0.999f, m_total ? float(double(m_bytes.load()) / double(m_total)) : 0.f);
  if (m_finalFrame) return 1.f;
  if (m_total <= 0) return 0.f;
  return std::min(0.999f, static_cast<float>(static_cast<double>(m_bytes.load()) / static_cast<double>(m_total)));
}

ContentSystem::ContentSystem(engine::Engine& engine, ContentOptions options)
    : m_engine(engine),
      m_options(std::move(options)),
      m_store(m_options.builtinDir, m_options.cacheDir),
      m_alive(std::make_shared<ContentSystem*>(this)) {
  while (!m_options.remoteUrl.empty() && m_options.remoteUrl.back() == '/') m_options.remoteUrl.pop_back();
  std::weak_ptr<ContentSystem*> weak = m_alive;
  // Scenes by name (or key) go through the catalogue: found, verified and parsed before the
  // engine unloads anything, built from the parsed copy when it applies the load.
  m_engine.scenes().SetSceneLoader(
      [weak](std::string_view name, engine::Scene&, std::string* error) {
        auto s = weak.lock();
        if (!s) return false;
        auto& pending = (*s)->m_pendingScenes;
        auto it = pending.lower_bound(name);  // the oldest of that name: loads apply in order
        if (it == pending.end() || it->first != name) {
          if (error) *error = fmt::format("content has no scene \"{}\" ready", name);
          return false;
        }
        auto spec = ParseScene(it->second, error);
        pending.erase(it);
        if (!spec) return false;
        for (const auto& o : spec->objects) BuildObject((*s)->m_engine, o, nullptr, spec->name);
        return true;
      },
      [weak](std::string_view name) {
        auto s = weak.lock();
        if (!s) return false;
        if ((*s)->m_pendingScenes.contains(name)) return true;
        auto found = (*s)->ScenesNamed(name);
        return std::any_of(found.begin(), found.end(), [](const AssetEntry* a) { return a->type == AssetType::Scene; });
      },
      [weak](std::string_view name, std::string* error) {
        auto s = weak.lock();
        if (!s) return false;
        if ((*s)->m_pendingScenes.contains(name)) return true;
        auto json = (*s)->PrepareScene(name, nullptr, error);
        if (!json) return false;
        (*s)->m_pendingScenes.emplace(std::string(name), std::move(*json));
        return true;
      });
}

ContentSystem::~ContentSystem() {
  m_engine.scenes().SetSceneLoader(nullptr);
  for (auto& run : m_runs) run->AbortAndWait();
  m_runs.clear();
  for (auto& f : m_fetches) f->Abort();
  m_fetches.clear();
  m_alive.reset();
  m_client.reset();
  m_pool.reset();
}

bool ContentSystem::Post(std::function<void()> work) { return m_engine.mainThread().Post(std::move(work)); }

template <typename Op>
void ContentSystem::CompleteLater(std::shared_ptr<Op> op, std::string error) {
  // Completion goes through the queue so callers always see it after their call returned.
  Post([op, error = std::move(error)]() mutable { op->Complete(std::move(error)); });
}

bool ContentSystem::Initialize(std::string* error) {
  std::string why;
  std::optional<Catalog> builtin = m_store.BuiltinCatalog(&why);
  if (!builtin && !m_options.builtinDir.empty()) Log::Errorf("content: built-in catalogue unusable: {}", why);
  std::optional<Catalog> remote;
  std::string hash;
  if (auto json = m_store.CachedCatalogJson(&hash, &why)) {
    remote = Catalog::Parse(*json, &why);
    if (!remote) Log::Errorf("content: cached catalogue unusable, using the built-in one: {}", why);
  } else if (std::error_code ec; std::filesystem::exists(m_store.cacheDir() / "catalog.json", ec)) {
    // None at all is a first start; one that is there but does not verify is worth a line.
    Log::Errorf("content: cached catalogue unusable, using the built-in one: {}", why);
  }
  if (!builtin && !remote) {
    if (error) *error = "no content catalogue could be read";
    m_catalog = Catalog();
    return false;
  }
  m_catalog = builtin ? std::move(*builtin) : Catalog();
  m_remoteHash = remote ? hash : std::string();
  Merge(std::move(remote));
  return true;
}

void ContentSystem::Merge(std::optional<Catalog> remote) {
  if (remote) m_catalog.MergeFrom(*remote);
}

const AssetEntry* ContentSystem::Resolve(std::string_view keyOrGuid) const {
  if (const AssetEntry* a = m_catalog.FindByKey(keyOrGuid)) return a;
  return m_catalog.FindByGuid(keyOrGuid);
}

std::vector<std::string> ContentSystem::Locate(std::string_view what) const {
  if (const AssetEntry* a = Resolve(what)) return {a->key};
  std::string label(what);
  return m_catalog.KeysWithAnyLabel(std::span(&label, 1));
}

const BundleReader* ContentSystem::Reader(const std::string& bundle, std::string* why) {
  auto it = m_readers.find(bundle);
  if (it != m_readers.end()) return &it->second;
  const BundleInfo* info = m_catalog.FindBundle(bundle);
  if (!info) {
    *why = "not in the catalogue";
    return nullptr;
  }
  // Hashed from the bytes the reader serves: there is no moment between check and read in
  // which another file could take the bundle's place.
  auto reader = m_store.Open(*info, why);
  if (!reader) return nullptr;
  return &m_readers.emplace(bundle, std::move(*reader)).first->second;
}

AssetPtr ContentSystem::Load(const AssetEntry& entry, bool* unavailable) {
  auto it = m_loaded.find(entry.key);
  if (it != m_loaded.end()) {
    ++it->second.refs;
    return it->second.asset;
  }
  std::string why;
  // A bundle is verified as its reader opens, on the bytes that reader serves, so its
  // dependencies are checked by opening theirs too (each file read and hashed once); a bundle
  // whose closure opened before needs no second look.
  const bool ready = m_ready.contains(entry.bundle);
  for (const auto& dep : ready ? std::set<std::string>{} : m_catalog.DependencyClosure(entry.bundle)) {
    if (dep == entry.bundle) continue;
    if (!Reader(dep, &why)) {
      Log::Errorf("content: {} is not available: bundle {}: {}", entry.key, dep, why);
      if (unavailable) *unavailable = true;
      return nullptr;
    }
  }
  const BundleReader* reader = Reader(entry.bundle, &why);
  if (!reader) {
    Log::Errorf("content: {} is not available: bundle {}: {}", entry.key, entry.bundle, why);
    if (unavailable) *unavailable = true;
    return nullptr;
  }
  m_ready.insert(entry.bundle);
  auto bytes = reader->Read(entry.key, &why);
  if (!bytes) {
    // The file behind the reader changed or cannot be read: the next load opens (and checks)
    // it afresh rather than failing on this descriptor for good.
    m_readers.erase(entry.bundle);
    m_ready.clear();
    throw std::runtime_error(fmt::format("content: cannot load {}: {}", entry.key, why));
  }
  auto asset = std::make_shared<Asset>();
  asset->key = entry.key;
  asset->guid = entry.guid;
  asset->type = entry.type;
  asset->bytes = std::move(*bytes);
  if (entry.type == AssetType::Texture || entry.type == AssetType::Sprite) PngSize(*asset);
  m_loaded.emplace(entry.key, Loaded{asset, 1, entry.bundle});
  return asset;
}

AssetPtr ContentSystem::LoadAssetNow(std::string_view keyOrGuid) {
  engine::TraceSpan span("LoadAsset", "asset", keyOrGuid);
  const AssetEntry* entry = Resolve(keyOrGuid);
  if (!entry) return nullptr;
  return Load(*entry, nullptr);
}

std::shared_ptr<AssetLoad> ContentSystem::LoadAsset(std::string_view keyOrGuid) {
  auto op = std::make_shared<AssetLoad>();
  std::string error;
  try {
    op->asset = LoadAssetNow(keyOrGuid);
  } catch (const std::exception& e) {
    error = e.what();
  }
  CompleteLater(op, std::move(error));
  return op;
}

void ContentSystem::Release(std::string_view key) {
  auto it = m_loaded.find(key);
  if (it == m_loaded.end() || --it->second.refs > 0) return;
  m_loaded.erase(it);
  // Readers stay open for the next load (their index is parsed once); past the cap the ones no
  // loaded asset uses are closed.
  if (m_readers.size() > kMaxOpenBundles) {
    for (auto r = m_readers.begin(); r != m_readers.end();) {
      bool used = std::any_of(m_loaded.begin(), m_loaded.end(), [&](const auto& p) { return p.second.bundle == r->first; });
      if (used) {
        ++r;
      } else {
        m_ready.erase(r->first);
        r = m_readers.erase(r);
      }
    }
  }
}

void ContentSystem::Retain(std::string_view key) {
  if (auto it = m_loaded.find(key); it != m_loaded.end()) ++it->second.refs;
}

int ContentSystem::RefCount(std::string_view key) const {
  auto it = m_loaded.find(key);
  return it == m_loaded.end() ? 0 : it->second.refs;
}

std::shared_ptr<InstantiateOp> ContentSystem::Instantiate(std::string_view keyOrGuid, engine::SceneObject* parent,
                                                          engine::Vector3 position, engine::Quaternion rotation) {
  auto op = std::make_shared<InstantiateOp>();
  std::string error;
  try {
    const AssetEntry* entry = Resolve(keyOrGuid);
    AssetPtr asset = entry && entry->type == AssetType::Prefab ? Load(*entry, nullptr) : nullptr;
    if (asset) {
      std::string why;
      auto spec = ParsePrefab(asset->text(), &why);
      if (!spec) {
        Release(asset->key);
        throw std::runtime_error(fmt::format("content: prefab {} is malformed: {}", asset->key, why));
      }
      spec->position = position;
      spec->rotation = rotation;
      engine::SceneObject* o = BuildObject(m_engine, *spec, parent, asset->key);
      o->AddComponent<ContentInstance>(m_alive, asset->key);
      op->object = engine::Ref<engine::SceneObject>(o);
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  CompleteLater(op, std::move(error));
  return op;
}

std::vector<const AssetEntry*> ContentSystem::ScenesNamed(std::string_view what) const {
  if (const AssetEntry* a = Resolve(what)) return {a};
  // By name: the key's file name without ".scene" (Assets/Scenes/Battle.scene is "Battle").
  std::vector<const AssetEntry*> found;
  for (const auto& [key, entry] : m_catalog.assets()) {
    if (entry.type != AssetType::Scene) continue;
    std::string_view stem = key;
    stem = stem.substr(stem.rfind('/') + 1);
    if (stem.ends_with(".scene")) stem.remove_suffix(6);
    if (stem == what) found.push_back(&entry);
  }
  return found;
}

const AssetEntry* ContentSystem::ResolveScene(std::string_view what, std::string* error) const {
  auto found = ScenesNamed(what);
  if (found.size() > 1) {
    if (error) *error = fmt::format("scene name \"{}\" is ambiguous: {} and {}; load it by key", what, found[0]->key, found[1]->key);
    return nullptr;
  }
  if (found.empty() || found[0]->type != AssetType::Scene) {
    if (error) *error = found.empty() ? fmt::format("content has no scene {}", what) : fmt::format("content asset {} is not a scene", found[0]->key);
    return nullptr;
  }
  return found[0];
}

std::optional<std::string> ContentSystem::PrepareScene(std::string_view what, std::string* sceneName, std::string* error) {
  const AssetEntry* entry = ResolveScene(what, error);
  if (!entry) return std::nullopt;
  bool unavailable = false;
  AssetPtr asset = Load(*entry, &unavailable);
  if (!asset) {
    if (error) *error = fmt::format("content scene {} is not available", entry->key);
    return std::nullopt;
  }
  std::string why;
  auto spec = ParseScene(asset->text(), &why);
  std::string json(asset->text());
  Release(asset->key);
  if (!spec) {
    if (error) *error = fmt::format("content: scene {} is malformed: {}", entry->key, why);
    return std::nullopt;
  }
  if (sceneName) *sceneName = spec->name;
  return json;
}

std::shared_ptr<SceneOp> ContentSystem::LoadScene(std::string_view keyOrGuid, engine::LoadSceneMode mode) {
  auto op = std::make_shared<SceneOp>();
  try {
    std::string error, name;
    auto json = PrepareScene(keyOrGuid, &name, &error);
    if (!json) {
      CompleteLater(op, std::move(error));
      return op;
    }
    m_pendingScenes.emplace(name, std::move(*json));
    op->sceneName = name;
    auto engineOp = m_engine.scenes().LoadScene(name, mode);
    engine::SceneManager* scenes = &m_engine.scenes();
    engineOp->OnCompleted([op, scenes](engine::AsyncOperation& done) {
      if (done.succeeded()) {
        // The newest scene of that name is the one just built.
        for (size_t i = scenes->sceneCount(); i-- > 0;)
          if (scenes->GetSceneAt(i)->name() == op->sceneName) {
            op->sceneHandle = scenes->GetSceneAt(i)->handle();
            break;
          }
      }
      op->Complete(done.error());
    });
  } catch (const std::exception& e) {
    CompleteLater(op, e.what());
  }
  return op;
}

std::shared_ptr<engine::AsyncOperation> ContentSystem::UnloadScene(int sceneHandle) {
  auto& scenes = m_engine.scenes();
  for (size_t i = 0; i < scenes.sceneCount(); ++i)
    if (scenes.GetSceneAt(i)->handle() == sceneHandle) return scenes.UnloadScene(scenes.GetSceneAt(i)->name());
  auto op = std::make_shared<engine::AsyncOperation>();
  CompleteLater(op, fmt::format("no loaded scene has handle {}", sceneHandle));
  return op;
}

int64_t ContentSystem::DownloadSizeNow(std::span<const std::string> labels) {
  int64_t total = 0;
  for (const auto& name : m_catalog.BundleClosure(m_catalog.KeysWithAnyLabel(labels))) {
    const BundleInfo* b = m_catalog.FindBundle(name);
    if (b && !m_store.IsAvailable(*b)) total += b->size;
  }
  return total;
}

std::shared_ptr<SizeOp> ContentSystem::GetDownloadSize(std::span<const std::string> labels) {
  auto op = std::make_shared<SizeOp>();
  op->bytes = DownloadSizeNow(labels);
  CompleteLater(op);
  return op;
}

// Catalogue fetches fail on the same stall rule as bundle downloads: a check never hangs.
FetchOptions ContentSystem::FetchOpts(size_t maxBytes) {
  return FetchOptions{maxBytes, m_options.stallTimeoutMs, &m_pool->Context()};
}

void ContentSystem::EnsureNetwork() {
  if (m_client) return;
  // A thread per parallel download (2 to 4): each writes, hashes and finally syncs its file on
  // the I/O thread that received it, and a sync or a write waiting for the disk then holds up
  // no other download's bytes.
  const unsigned threads = static_cast<unsigned>(std::clamp(m_options.maxParallelDownloads, 2, 4));
  m_pool = std::make_unique<io::IoPool>(threads, "Content IO");
  io::HttpClientOptions o;
  o.caFile = m_options.caFile;
  o.acceptEncoding = "";  // bundles are stored bytes: ranges must count raw bytes
  // Bundles are bulk: with the default 64 KiB a download is paused whenever its I/O thread is a
  // moment late (a busy machine, a slow write) and waits for a resume round trip. 1 MiB per
  // download in flight (at most maxParallelDownloads of them) rides such moments out.
  o.receiveBufferBytes = kReceiveBufferBytes;
  m_client = std::make_unique<io::HttpClient>(*m_pool, o);
}

std::shared_ptr<DownloadOp> ContentSystem::DownloadDependencies(std::span<const std::string> labels) {
  auto op = std::make_shared<DownloadOp>();
  std::vector<BundleInfo> missing;
  for (const auto& name : m_catalog.BundleClosure(m_catalog.KeysWithAnyLabel(labels))) {
    const BundleInfo* b = m_catalog.FindBundle(name);
    if (b && !m_store.IsAvailable(*b)) {
      missing.push_back(*b);
      op->m_total += b->size;
    }
  }
  if (missing.empty()) {
    op->Complete();
    return op;
  }
  if (m_options.remoteUrl.empty()) {
    CompleteLater(op, "content: bundles are missing and no content server is configured");
    return op;
  }
  EnsureNetwork();
  auto run = std::make_shared<DownloadRun>();
  run->op = op;
  run->alive = m_alive;
  run->mainThread = &m_engine.mainThread();
  run->client = m_client.get();
  run->pool = m_pool.get();
  run->maxParallel = std::max(1, m_options.maxParallelDownloads);
  std::string refused;
  for (auto& b : missing) {
    std::error_code ec;
    std::filesystem::create_directories(m_store.cacheDir() / "partial", ec);
    std::string why;
    auto partial = BundleStore::Confine(m_store.cacheDir() / "partial", b.name + ".part", true, &why);
    auto meta = partial ? BundleStore::Confine(m_store.cacheDir() / "partial", b.name + ".meta", true, &why) : std::nullopt;
    if (!partial || !meta) {
      Log::Errorf("content: cannot download {}: {}", b.name, why);
      refused += (refused.empty() ? "" : "; ") + why;
      continue;
    }
    DownloadSpec spec{b.name, BundleUrl(b.name), b.size, b.sha256, *partial, *meta, m_options.stallTimeoutMs};
    run->queue.emplace_back(std::move(b), std::move(spec));
  }
  if (!refused.empty()) {
    CompleteLater(op, refused);
    return op;
  }
  m_downloadsStarted += run->queue.size();
  m_runs.push_back(run);
  run->Kick();
  return op;
}

std::shared_ptr<CatalogCheckOp> ContentSystem::CheckForCatalogUpdates() {
  auto op = std::make_shared<CatalogCheckOp>();
  if (m_options.remoteUrl.empty()) {
    CompleteLater(op, "content: no content server is configured");
    return op;
  }
  EnsureNetwork();
  std::weak_ptr<ContentSystem*> weak = m_alive;
  auto* queue = &m_engine.mainThread();
  auto slot = std::make_shared<std::shared_ptr<FetchHandle>>();
  *slot = FetchWhole(*m_client, m_options.remoteUrl + "/catalog.hash", FetchOpts(kMaxHashBytes), [op, weak, queue, slot](FetchResult r) {
    queue->Post([op, weak, slot, r = std::move(r)] {
      auto s = weak.lock();
      if (!s) return;
      (*s)->DropFetch(*slot);
      if (!r.ok) {
        op->Complete("content: catalogue check failed: " + r.error);
        return;
      }
      std::string hash = TrimText(r.body);
      if (!IsSha256Hex(hash)) {
        op->Complete("content: the server's catalogue hash is malformed");
        return;
      }
      (*s)->m_checkedHash = hash;
      if (hash != (*s)->m_remoteHash) op->catalogs.push_back("remote");
      op->Complete();
    });
  });
  m_fetches.push_back(*slot);
  return op;
}

void ContentSystem::DropFetch(const std::shared_ptr<FetchHandle>& fetch) {
  m_fetches.erase(std::remove(m_fetches.begin(), m_fetches.end(), fetch), m_fetches.end());
}

std::shared_ptr<engine::AsyncOperation> ContentSystem::UpdateCatalogs(std::vector<std::string> catalogs) {
  auto op = std::make_shared<engine::AsyncOperation>();
  if (std::find(catalogs.begin(), catalogs.end(), "remote") == catalogs.end()) {
    CompleteLater(op);
    return op;
  }
  if (m_options.remoteUrl.empty() || m_checkedHash.empty()) {
    CompleteLater(op, "content: catalogue update without a check");
    return op;
  }
  EnsureNetwork();
  std::weak_ptr<ContentSystem*> weak = m_alive;
  auto* queue = &m_engine.mainThread();
  std::string expected = m_checkedHash;
  auto slot = std::make_shared<std::shared_ptr<FetchHandle>>();
  *slot = FetchWhole(*m_client, m_options.remoteUrl + "/catalog.json", FetchOpts(Catalog::kMaxBytes),
                     [op, weak, queue, expected, slot](FetchResult r) {
    queue->Post([op, weak, expected, slot, r = std::move(r)] {
      auto s = weak.lock();
      if (!s) return;
      (*s)->DropFetch(*slot);
      ContentSystem& self = **s;
      std::string error;
      std::optional<Catalog> parsed;
      if (!r.ok) {
        error = "content: catalogue update failed: " + r.error;
      } else if (Sha256Hex(r.body) != expected) {
        error = "content: catalogue update failed: the catalogue does not match its published hash";
      } else if (!(parsed = Catalog::Parse(r.body, &error))) {
        error = "content: catalogue update failed: " + error;
      } else if (!self.m_store.StoreCatalog(r.body, expected, &error)) {
        error = "content: catalogue update failed: " + error;
      }
      if (!error.empty()) {
        Log::Error(error);
        op->Complete(error);
        return;
      }
      // Rebuild from the built-in base so entries the new remote catalogue dropped go away.
      std::string why;
      auto builtin = self.m_store.BuiltinCatalog(&why);
      self.m_catalog = builtin ? std::move(*builtin) : Catalog();
      self.m_catalog.MergeFrom(*parsed);
      self.m_remoteHash = expected;
      self.m_readers.clear();
      self.m_ready.clear();
      Log::Infof("content: catalogue updated to version {}", self.m_catalog.version());
      op->Complete();
    });
  });
  m_fetches.push_back(*slot);
  return op;
}

}  // namespace catalog
