// Remote pictures with a process-wide cache.
#include "content/LoadUrlImage.h"

#include <algorithm>

#include "platform/catalog/BodyCheck.h"
#include "platform/catalog/HttpFetch.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/io/HttpClient.h"
#include "platform/io/IoPool.h"

using engine::Log;

LoadUrlImage::LoadUrlImage() : m_alive(std::make_shared<LoadUrlImage*>(this)) {}

LoadUrlImage::~LoadUrlImage() {
  for (auto& f : m_fetches) f->Abort();
  m_fetches.clear();
  m_alive.reset();
  m_client.reset();
  m_pool.reset();
}

void LoadUrlImage::LoadSprite(const std::string& url, std::function<void(std::shared_ptr<UrlSprite>)> callback) {
  if (auto it = _sprites.find(url); it != _sprites.end()) {
    Log::Info("[LoadUrlImage] 有缓存" + url);
    if (callback) callback(it->second);
    return;
  }
  Log::Info("[LoadUrlImage] 下载" + url);
  Download(url, std::move(callback));
}

void LoadUrlImage::Download(const std::string& url, std::function<void(std::shared_ptr<UrlSprite>)> callback) {
  if (!m_client) {
    m_pool = std::make_unique<io::IoPool>(1, "UrlImage IO");
    io::HttpClientOptions o;
    o.caFile = caFile;
    o.acceptEncoding = "";  // the digest a server sends covers the stored bytes, which we then get
    m_client = std::make_unique<io::HttpClient>(*m_pool, o);
  }
  std::weak_ptr<LoadUrlImage*> weak = m_alive;
  engine::MainThreadQueue* queue = &engine().mainThread();
  const ImageCaps limits = caps;
  std::string why;
  auto pinned = catalog::SplitPinnedUrl(url, &why);
  if (!pinned) {
    Log::Error("LoadUrlImage DownloadImage error " + why);
    return;
  }
  // The callback stays on the main thread (it may hold script references); the I/O side only
  // carries the request's id.
  const uint64_t id = ++m_nextId;
  m_callbacks[id] = std::move(callback);
  auto slot = std::make_shared<std::shared_ptr<catalog::FetchHandle>>();
  catalog::FetchOptions options{limits.maxBodyBytes, stallTimeoutMs, &m_pool->Context()};
  const std::string pin = pinned->sha256;
  *slot = catalog::FetchWhole(*m_client, pinned->url, options, [weak, queue, url, limits, slot, id, pin](catalog::FetchResult r) {
    // Checked and decoded here, on the I/O thread: the main thread only stores the result.
    // No byte reaches the decoder before it matches what the server and the caller said of it.
    std::optional<DecodedImage> image;
    std::string error = r.error;
    if (r.ok && catalog::CheckBody(r.body, r.headers, r.contentLength, pin, &error))
      image = DecodeImage(std::as_bytes(std::span(r.body.data(), r.body.size())), limits, &error);
    if (!image && error.empty()) error = "download failed";
    queue->Post([weak, url, slot, id, image = std::move(image), error]() mutable {
      auto self = weak.lock();
      if (!self) return;
      auto node = (*self)->m_callbacks.extract(id);
      auto callback = node ? std::move(node.mapped()) : nullptr;
      auto& fetches = (*self)->m_fetches;
      fetches.erase(std::remove(fetches.begin(), fetches.end(), *slot), fetches.end());
      if (!image) {
        Log::Error("LoadUrlImage DownloadImage error " + error);
        return;
      }
      auto texture = std::make_shared<UrlTexture>(UrlTexture{image->width, image->height, std::move(image->rgba)});
      auto sprite = std::make_shared<UrlSprite>(
          UrlSprite{texture, engine::Rect{0, 0, float(texture->width), float(texture->height)}, engine::Vector2{0.5f, 0.5f}});
      _textures[url] = texture;
      _sprites[url] = sprite;
      if (callback) callback(sprite);
    });
  });
  m_fetches.push_back(*slot);
}

void LoadUrlImage::OnDestroy() {
  Log::Info("[LoadUrlImage] OnDestroy() ");
  _textures.clear();
  _sprites.clear();
}
