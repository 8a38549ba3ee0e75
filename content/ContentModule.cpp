// The content subsystem's host module.
#include "content/ContentModule.h"

#include <memory>

#include "boot/core/PathHelper.h"
#include "boot/core/Settings.h"
#include "content/ContentAccess.h"
#include "platform/catalog/ContentSystem.h"
#include "platform/engine/Log.h"

namespace content {

namespace {

// Owned by the module between start and shutdown; main thread.
std::unique_ptr<catalog::ContentSystem>& System() {
  static std::unique_ptr<catalog::ContentSystem> system;
  return system;
}

}  // namespace

// Start refuses bad settings before it builds anything and publishes the system only after
// Initialize has been dealt with, so a start that returns false leaves both ContentAccess and
// System() untouched.
boot::HostModule ContentModule() {
  return {
      .name = "content",
      .settings = {{"CONTENT_DIR", "built-in content: a directory with catalog.json and bundles (empty: none)"},
                   {"CONTENT_URL", "content server base URL for catalogue updates and downloads (empty: none)"},
                   {"CONTENT_MAX_DOWNLOADS", "bundles downloaded at once (default 4)"},
                   {"CONTENT_STALL_MS", "a download receiving nothing this long fails (default 30000)"},
                   {"CONTENT_CA_FILE", "trusted CAs (PEM) for an https content server (empty: the system's)"}},
      .start =
          [](boot::HostContext& host, std::string* error) {
            auto& s = Settings::Instance();
            catalog::ContentOptions o;
            o.builtinDir = s.GetString("CONTENT_DIR", "");
            o.cacheDir = PathHelper::GetWritablePath() + "content";
            o.remoteUrl = s.GetString("CONTENT_URL", "");
            o.maxParallelDownloads = static_cast<int>(s.GetInt("CONTENT_MAX_DOWNLOADS", 4));
            o.stallTimeoutMs = static_cast<int>(s.GetInt("CONTENT_STALL_MS", 30000));
            o.caFile = s.GetString("CONTENT_CA_FILE", "");
            // Both ends are inclusive: 1 and 16 downloads and 100 ms pass, while 0 or 17 downloads
            // or 99 ms stop the start.
            if (o.maxParallelDownloads < 1 || o.maxParallelDownloads > 16 || o.stallTimeoutMs < 100) {
              *error = "CONTENT_MAX_DOWNLOADS must be 1..16 and CONTENT_STALL_MS at least 100";
              return false;
            }
            // Taken before the options are moved into the system, because o.builtinDir can't be
            // relied on afterwards.
            const bool builtin = !o.builtinDir.empty();
            auto system = std::make_unique<catalog::ContentSystem>(host.engine(), std::move(o));
            std::string why;
            if (!system->Initialize(&why)) {
              // A failed Initialize is fatal only when CONTENT_DIR was set. Otherwise the text in
              // why is dropped and the same system object is published all the same.
              if (builtin) {
                *error = "content: " + why;
                return false;
              }
              engine::Log::Info("content: no catalogue yet (a catalogue update brings one)");
            }
            // ContentAccess gets a plain pointer while System() takes the ownership. Moving the
            // unique_ptr doesn't move the object, so the pointer stays good.
            ContentAccess::Set(system.get());
            System() = std::move(system);
            return true;
          },
      .shutdown =
          [](boot::HostContext&, std::string*) {
            // The pointer is withdrawn before the object is destroyed, so ContentAccess is never
            // left pointing at a dead system.
            ContentAccess::Set(nullptr);
            System().reset();
            return true;
          },
  };
}

}  // namespace content
