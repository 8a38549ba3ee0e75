// `gorse pack SRC_DIR OUT_DIR`: turns a tree of scripts and data into content form. Each
// "x.lua" becomes "x.lua.bytes" and each "x.json" becomes "x.bytes", both scrambled; other
// files are copied unchanged. Every output file is written atomically. A symlink is packed as
// the file it names when that lies inside SRC_DIR; one that leaves SRC_DIR stops the run, and
// whatever is skipped (FIFOs, dangling links, loops) is named on stderr.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "apps/gorse/Command.h"
#include "apps/gorse/PackContent.h"
#include "apps/gorse/ToolSettings.h"
#include "boot/core/Settings.h"
#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Files.h"
#include "protect/Crypt.h"

namespace {

namespace fs = std::filesystem;

struct PackOptions {
  std::string src;
  std::string out;
  std::string settings;
  bool diff = false;
};

enum class Kind { Script, Data, Other };

struct Planned {
  fs::path source;
  Kind kind;
};

bool IsInside(const fs::path& path, const fs::path& dir) {
  auto [d, p] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return d == dir.end();
}

// Says what is left out, so a missing file in the output is never a surprise.
void Skip(const fs::path& path, std::string_view why) {
  fmt::print(stderr, "gorse pack: skipped {}: {}\n", path.string(), why);
}

int RunPack(const PackOptions& opts) {
  using namespace gorse::cli;
  // Only packing scrambles: a diff compares built output and needs no key.
  if (opts.diff) {
    if (int status = LoadToolSettings("pack", opts.settings, {}); status != kExitOk) return status;
    return DiffContent(opts.src, opts.out);
  }
  if (int status = LoadToolSettings("pack", opts.settings, {ProtectSettings::kCryptKeyName}); status != kExitOk) return status;
  std::error_code ec;
  if (!fs::is_directory(opts.src, ec)) {
    fmt::print(stderr, "gorse pack: {}: not a directory\n", opts.src);
    return kExitUsage;
  }
  const fs::path src = fs::weakly_canonical(opts.src, ec);
  const fs::path out = fs::weakly_canonical(fs::absolute(opts.out), ec);
  if (src == out) {
    fmt::print(stderr, "gorse pack: OUT_DIR must differ from SRC_DIR\n");
    return kExitUsage;
  }

  // Plan everything first, so a name clash stops the run before any file is written.
  std::map<fs::path, Planned> plan;
  fs::recursive_directory_iterator it(src, ec), end;
  if (ec) {
    fmt::print(stderr, "gorse pack: cannot read {}: {}\n", src.string(), ec.message());
    return kExitFailure;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      fmt::print(stderr, "gorse pack: cannot read {}: {}\n", it->path().string(), ec.message());
      return kExitFailure;
    }
    const fs::path& path = it->path();
    fs::path source = path;
    if (it->is_symlink(ec)) {
      // A link is packed as the file it names, and only when that file is inside SRC_DIR:
      // content must never carry files of the machine that built it.
      std::string why;
      std::optional<engine::ResolvedPath> target = engine::ResolvePhysical(path.string(), {}, &why);
      if (!target) {
        Skip(path, why);  // a loop, or a link through something unreadable
        continue;
      }
      if (!engine::IsWithinDirectory(target->path, src)) {
        fmt::print(stderr, "gorse pack: {} is a symlink to {}, which is outside {}; refusing to pack it\n", path.string(),
                   target->path.string(), src.string());
        return kExitFailure;
      }
      if (!target->exists) {
        Skip(path, "dangling symlink to " + target->path.string());
        continue;
      }
      if (target->isDirectory) {
        Skip(path, "symlink to a directory (its files are packed where they lie)");
        continue;
      }
      if (!target->isRegularFile) {
        Skip(path, "symlink to something that is not a regular file");
        continue;
      }
      source = target->path;
    } else if (it->is_directory(ec)) {
      if (IsInside(path, out)) it.disable_recursion_pending();
      continue;
    } else if (!it->is_regular_file(ec)) {
      Skip(path, "not a regular file (FIFO, socket or device)");
      continue;
    }
    fs::path rel = path.lexically_relative(src);
    if (rel == kLabelsFile) continue;  // the content builder's input, not content
    Kind kind = Kind::Other;
    fs::path target = rel;
    if (rel.extension() == ".lua") {
      kind = Kind::Script;
      target += ".bytes";
    } else if (rel.extension() == ".json") {
      kind = Kind::Data;
      target.replace_extension(".bytes");
    }
    auto [slot, inserted] = plan.emplace(target, Planned{source, kind});
    if (!inserted) {
      fmt::print(stderr, "gorse pack: {} and {} would both become {}\n", slot->second.source.string(),
                 path.string(), target.string());
      return kExitFailure;
    }
  }

  int scripts = 0, data = 0, others = 0;
  for (const auto& [rel, item] : plan) {
    const fs::path target = out / rel;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      fmt::print(stderr, "gorse pack: cannot create {}: {}\n", target.parent_path().string(), ec.message());
      return kExitFailure;
    }
    std::string error;
    bool ok;
    if (item.kind == Kind::Other) {
      auto bytes = engine::ReadFileBytes(item.source, &error);
      ok = bytes && engine::WriteFileAtomic(target, *bytes, &error);
    } else {
      ok = Crypt::CryptFile(item.source, target, &error);
    }
    if (!ok) {
      fmt::print(stderr, "gorse pack: {}\n", error);
      return kExitFailure;
    }
    (item.kind == Kind::Script ? scripts : item.kind == Kind::Data ? data : others)++;
  }
  fmt::print("packed {} scripts and {} data files, copied {} other files into {}\n", scripts, data, others, out.string());
  if (fs::exists(src / kLabelsFile, ec)) {
    ContentBuildStats stats;
    std::string error;
    if (!BuildContent(src, out, stats, &error)) {
      fmt::print(stderr, "gorse pack: {}\n", error);
      return kExitFailure;
    }
    fmt::print("built {} assets into {} bundles and the catalogue in {}\n", stats.assets, stats.bundles, (out / "content").string());
  }
  return kExitOk;
}

gorse::cli::CommandRegistration registration{"pack", [](CLI::App& app) {
  auto opts = std::make_shared<PackOptions>();
  auto* cmd = app.add_subcommand("pack", "Scramble a tree of scripts (.lua -> .lua.bytes) and data (.json -> .bytes) into content form");
  cmd->add_option("SRC_DIR", opts->src, "Source tree")->required();
  cmd->add_option("OUT_DIR", opts->out, "Output tree (created when missing)")->required();
  cmd->add_option("--settings", opts->settings, "Settings file (JSON) with CRYPT_KEY");
  cmd->add_flag("--diff", opts->diff, "Compare two builds (SRC_DIR = old, OUT_DIR = new): what a player would download");
  return [opts] { return RunPack(*opts); };
}};

}  // namespace
