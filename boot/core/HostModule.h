// What one subsystem contributes to the host that assembles the runtime (boot/Host): its
// settings keys, its script rows, a per-frame drain and a shutdown step. Declared here, below
// the product folders, so a subsystem can describe its own module without seeing boot/.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/Registry.h"

namespace engine {
class Engine;
class Loop;
}  // namespace engine

namespace boot {

// What a module's steps may use of the host.
class HostContext {
 public:
  virtual engine::Engine& engine() = 0;
  virtual engine::Loop& loop() = 0;
  // The host's one script registry, built from every module's rows.
  virtual const script::Registry& exports() const = 0;

 protected:
  ~HostContext() = default;
};

// A settings key a module reads (settings file, or GORSE_<NAME> for secrets).
struct SettingKey {
  std::string_view name;
  std::string_view about;
  bool secret = false;  // never logged or printed
};

// Filled by field name; every step is optional:
//   HostModule{.name = "db", .settings = {{"DB_PASSWORD", "...", true}}, .exports = &RegisterDbExports}
struct HostModule {
  std::string_view name;
  std::vector<SettingKey> settings;
  // Adds the module's script rows to the host's registry (once per host, in module order).
  void (*exports)(script::Registry&) = nullptr;
  // After the settings and the writable directory, before content starts (module order).
  // False stops the start with *error.
  std::function<bool(HostContext&, std::string* error)> start;
  // Once per frame, at its end (after destruction and scene changes), in module order: work
  // that arrived from other threads is handed to the main thread here.
  std::function<void(HostContext&)> drain;
  // After the engine's shutdown (quit callbacks, prefs saved, objects torn down, LuaDestroy),
  // in reverse module order. False makes the run fail (non-zero exit) with *error.
  std::function<bool(HostContext&, std::string* error)> shutdown;
};

}  // namespace boot
