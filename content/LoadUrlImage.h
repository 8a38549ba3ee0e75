// Pictures from web addresses, downloaded once and kept as sprites for the rest of the run.
// A SingletonMonoDontDestroy component; downloads run on its own I/O threads, decoding too,
// and callbacks come on the main thread. Caps: ImageCaps (body bytes, dimensions, pixels).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boot/core/Singleton.h"
#include "content/ImageDecoder.h"
#include "platform/engine/Math.h"

namespace io {
class IoPool;
class HttpClient;
}  // namespace io
namespace catalog {
class FetchHandle;
}

struct UrlTexture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

struct UrlSprite {
  std::shared_ptr<UrlTexture> texture;
  engine::Rect rect;     // (0, 0) to the texture's size in pixels
  engine::Vector2 pivot;  // (0.5, 0.5)
};

class LoadUrlImage : public SingletonMonoDontDestroy<LoadUrlImage> {
 public:
  static constexpr std::string_view kSingletonName = "LoadUrlImage";
  LoadUrlImage();
  ~LoadUrlImage() override;

  inline static std::map<std::string, std::shared_ptr<UrlTexture>> _textures;
  inline static std::map<std::string, std::shared_ptr<UrlSprite>> _sprites;
  inline static ImageCaps caps;
  inline static int stallTimeoutMs = 30000;  // a download that receives nothing this long fails
  inline static std::string caFile;  // trusted CAs for https (tests); empty = the system's store

  // From the cache at once, else downloaded; a failed download logs and never calls back.
  // The body is checked before it is decoded: against its Content-Length, against a sha-256
  // the server sends (Repr-Digest, Content-Digest, Digest), and against a sha256 the caller
  // pins with a "#sha256=<hex>" fragment (the cache key is the address as given).
  void LoadSprite(const std::string& url, std::function<void(std::shared_ptr<UrlSprite>)> callback);
  std::string TypeName() const override { return "LoadUrlImage"; }

 protected:
  void OnDestroy() override;

 private:
  void Download(const std::string& url, std::function<void(std::shared_ptr<UrlSprite>)> callback);
  std::unique_ptr<io::IoPool> m_pool;
  std::unique_ptr<io::HttpClient> m_client;
  std::vector<std::shared_ptr<catalog::FetchHandle>> m_fetches;
  std::map<uint64_t, std::function<void(std::shared_ptr<UrlSprite>)>> m_callbacks;
  uint64_t m_nextId = 0;
  std::shared_ptr<LoadUrlImage*> m_alive;
};
