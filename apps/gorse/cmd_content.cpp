// `gorse content CACHE_DIR [--against BUILD]`: what a device has cached — the catalogue in
// use, each bundle with its size and verification state, interrupted downloads, and what a
// newer build's catalogue would download.
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

#include <fmt/format.h>

#include "apps/gorse/Command.h"
#include "platform/catalog/BundleStore.h"
#include "platform/engine/Files.h"

namespace {

namespace fs = std::filesystem;

// Prints a report on one content cache directory and takes the exit status from it. The cached
// catalogue is read and parsed first, because the bundle section walks its entries and the stale
// section looks cached names up in it. With --against, the same store is then asked which bundles
// of a second catalogue it lacks; that part only lists and adds up sizes.
struct ContentOptionsCli {
  std::string cache;
  std::string against;
};

int RunContent(const ContentOptionsCli& opts) {
  using namespace gorse::cli;
  std::error_code ec;
  if (!fs::is_directory(opts.cache, ec)) {
    fmt::print(stderr, "gorse content: {}: not a directory\n", opts.cache);
    return kExitUsage;
  }
  catalog::BundleStore store({}, opts.cache);
  std::string hash, why;
  std::optional<catalog::Catalog> cat;
  // Either step can fail and both write to why, which the "none usable" line then prints.
  if (auto json = store.CachedCatalogJson(&hash, &why)) cat = catalog::Catalog::Parse(*json, &why);
  if (cat) {
    fmt::print("catalogue: version {} sha256 {}\n", cat->version(), hash);
  } else {
    fmt::print("catalogue: none usable ({})\n", why);
  }
  int bad = 0;
  if (cat) {
    for (const auto& [name, b] : cat->bundles()) {
      std::string reason;
      if (store.Verified(b, &reason)) {
        fmt::print("bundle {} {} bytes verified\n", name, b.size);
        continue;
      }
      struct stat st{};
      // Verified is false for a missing file and for a damaged one alike; the stat tells them
      // apart, and only a file that is there counts as bad.
      bool present = ::stat(store.CachePath(name).c_str(), &st) == 0;
      if (present) ++bad;
      fmt::print("bundle {} {} bytes {}\n", name, b.size, present ? "corrupt: " + reason : std::string("not downloaded"));
      if (::stat(store.PartialPath(name).c_str(), &st) == 0)
        fmt::print("  partial {} of {} bytes{}\n", st.st_size, b.size,
                   fs::exists(store.MetaPath(name)) ? " (resumable)" : "");
    }
  }
  // Without a usable catalogue, every cached name is listed as stale.
  for (const auto& name : store.CachedBundleNames())
    if (!cat || !cat->FindBundle(name)) fmt::print("bundle {} not in the catalogue (stale)\n", name);
  if (!opts.against.empty()) {
    // Accepts a pack output, which holds content/catalog.json, or the content directory itself.
    fs::path dir = fs::exists(fs::path(opts.against) / "content" / "catalog.json") ? fs::path(opts.against) / "content"
                                                                                    : fs::path(opts.against);
    auto text = engine::ReadFileText(dir / "catalog.json", &why);
    auto next = text ? catalog::Catalog::Parse(*text, &why) : std::nullopt;
    if (!next) {
      fmt::print(stderr, "gorse content: {}: {}\n", opts.against, why);
      return kExitUsage;
    }
    // Two missing bundles of 1000 and 500 bytes give 1500 bytes in 2 bundles.
    int64_t total = 0;
    int count = 0;
    for (const auto& [name, b] : next->bundles())
      if (!store.IsAvailable(b)) {
        fmt::print("would download {} {} bytes\n", name, b.size);
        total += b.size;
        ++count;
      }
    fmt::print("version {} would download {} bytes in {} bundles\n", next->version(), total, count);
  }
  // A bundle not yet downloaded, a stale one or a pending download leaves the status at success.
  return bad ? kExitFailure : kExitOk;
}

gorse::cli::CommandRegistration registration{"content", [](CLI::App& app) {
  auto opts = std::make_shared<ContentOptionsCli>();
  auto* cmd = app.add_subcommand("content", "Show a device's content cache: catalogue, bundles and their verification, downloads left");
  cmd->add_option("CACHE_DIR", opts->cache, "The content cache (<writable dir>/content)")->required();
  cmd->add_option("--against", opts->against, "A newer build (content dir or pack output): what it would download");
  return [opts] { return RunContent(*opts); };
}};

}  // namespace
