// CDN text reads.
#include "content/CDNLoader.h"

#include <filesystem>

#include "boot/core/PathHelper.h"
#include "content/WhenDone.h"
#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "protect/Crypt.h"

void CDNLoader::LoadText(const std::string& fullPath, std::function<void(std::optional<std::string>)> callback) {
  auto none = [&] {
    if (callback) callback(std::nullopt);
  };
  const engine::PathRoot roots[] = {{PathHelper::GetWritablePath(), false}};
  std::string why;
  auto path = engine::ConfinePath(fullPath, roots, {}, &why);
  if (!path) {
    engine::Log::Error("CDNLoader LoadText " + fullPath + " refused: " + why);
    return none();
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) {
    engine::Log::Info("CDNLoader LoadText " + fullPath + " not exist");
    return none();
  }
  engine::Engine* e = engine::Engine::Current();
  if (!e) return none();
  const bool scrambled = fullPath.ends_with(".bytes") && fullPath.find("/Data/") != std::string::npos;
  // (read, text): a read error gives nothing, silently.
  auto op = e->mainThread().RunInBackground([p = *path, scrambled]() -> std::pair<bool, std::string> {
    auto bytes = engine::ReadFileBytes(p);
    if (!bytes) return {false, {}};
    if (scrambled && !Crypt::IsJsonStarted(*bytes)) Crypt::CryptBytes(*bytes);
    return {true, std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size())};
  });
  // The read's result belongs to its worker and then to the completion posted to the main
  // thread; an engine shut down before that completion ran drops it, and with it this callback.
  content_detail::WhenDone(op, [callback = std::move(callback)](auto& done) {
    if (!callback) return;
    if (done.value() && done.value()->first) {
      callback(done.value()->second);
    } else {
      callback(std::nullopt);
    }
  });
}
