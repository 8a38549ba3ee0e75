// The vital-assets load.
#include "boot/VitalAssets.h"

#include <span>

#include <fmt/format.h>

#include "content/AddressableLoader.h"
#include "content/AddressableManager.h"
#include "content/ContentAccess.h"
#include "content/DataResource.h"
#include "platform/catalog/ContentSystem.h"
#include "platform/engine/Log.h"
#include "protect/Crypt.h"

namespace {

// The state of one load. The callbacks share it through a shared_ptr, so the record and options
// outlive StartVitalAssetsLoad for as long as a callback still holds them.
struct Run {
  std::shared_ptr<VitalAssetsRecord> record;
  VitalAssetsOptions options;

  void Step(std::string_view line) const {
    if (options.logSteps) engine::Log::Info(line);
  }
  // Every text is logged, but only the first is stored and passed to options.failed. A stored
  // failure also blocks HandOver for the rest of the run.
  void Fail(std::string text) const {
    engine::Log::HostError(text);
    if (!record->failure.empty()) return;
    record->failure = std::move(text);
    if (options.failed) options.failed(record->failure);
  }
  void HandOver() const {
    if (record->handedOver || !record->failure.empty()) return;
    // A replaced run leaves handedOver false and its map in its own record.
    if (options.stillCurrent && !options.stillCurrent()) {
      engine::Log::Infof("{}: an earlier start-up run completed after a newer one began; its scripts are dropped",
                         options.owner);
      return;
    }
    // Set before the callback runs, so a nested call cannot hand over twice. The map is moved out,
    // so the record's copy must not be used afterwards.
    record->handedOver = true;
    if (options.handOver) options.handOver(std::move(record->luaAssetsMap));
  }
};

// The lists and the scripts can finish in either order: each side sets its own flag, then checks
// the other's, and whichever comes second hands over.
void OnConfig(const std::shared_ptr<Run>& run, bool success) {
  VitalAssetsRecord& r = *run->record;
  run->Step("test1");
  if (success) {
    run->Step("test2");
    r.luaConfigInitFinished = true;
  } else if (!r.configFailed) {
    r.configFailed = true;  // the list loader reports each failed list; one line says what it means
    run->Fail(fmt::format("{}: the data configuration did not load (see the error above naming the list); "
                          "start-up cannot complete",
                          run->options.owner));
  }
  if (r.luaAssetsInitFinished && r.luaConfigInitFinished) {
    run->Step("test3");
    run->HandOver();
  }
}

void OnScript(const std::shared_ptr<Run>& run, const std::string& key, const std::shared_ptr<catalog::Asset>& asset) {
  VitalAssetsRecord& r = *run->record;
  if (!asset) {
    // Not counted, so this run can never complete: say so once, by key.
    if (r.missingScripts.insert(key).second)
      run->Fail(fmt::format("{}: script {} did not load; start-up cannot complete", run->options.owner, key));
    return;
  }
  // Only scripts that arrived are counted down. With three scripts and one missing the count stops
  // at 1, so luaAssetsInitFinished stays false.
  --r.luaAssetsCount;
  // One copy out of the content system's asset (which stays shared until released), no fill.
  const auto* first = reinterpret_cast<const uint8_t*>(asset->bytes.data());
  std::vector<uint8_t> bytes(first, first + asset->bytes.size());
  // Works in place on the private copy, leaving the asset's shared bytes as they were.
  Crypt::CryptBytes(std::as_writable_bytes(std::span(bytes)));
  r.luaAssetsMap.insert_or_assign(key, std::move(bytes));
  // Gives back this script's load; the map already owns its own bytes.
  if (catalog::ContentSystem* cs = ContentAccess::Get()) cs->Release(key);
  if (r.luaAssetsCount > 0) return;
  run->Step("test5");
  r.luaAssetsInitFinished = true;
  if (r.luaConfigInitFinished) {
    run->Step("test6");
    run->HandOver();
  }
}

}  // namespace

std::shared_ptr<VitalAssetsRecord> StartVitalAssetsLoad(VitalAssetsOptions options) {
  auto run = std::make_shared<Run>(Run{std::make_shared<VitalAssetsRecord>(), std::move(options)});
  catalog::ContentSystem* cs = ContentAccess::Get();
  // The lists missing from the content are named here; the loader's own error would only
  // say that a load failed.
  for (std::string_view name : DataResource::kConfigNames) {
    // A missing list is only logged here. The run itself fails through OnConfig, when the loader
    // reports no success.
    std::string key = fmt::format("Assets/DataConfig/{}.asset", name);
    if (cs == nullptr || !cs->Exists(key))
      engine::Log::HostErrorf("{}: data list {} is not in the content", run->options.owner, key);
  }
  DataResource::LoadDataConfig([run](bool success) { OnConfig(run, success); });

  std::vector<std::string> keys;
  if (cs != nullptr) keys = cs->Locate(AddressableLabel::Lua);
  run->Step("test4");
  // The whole count is in place before the first load starts. If it grew one key at a time, a load
  // that completed at once would bring it from 1 to 0 and finish the scripts early.
  run->record->luaAssetsCount += static_cast<int32_t>(keys.size());
  run->Step(fmt::format("lua asset count:{}", run->record->luaAssetsCount));
  // With no keys OnScript would not run and nothing would set luaAssetsInitFinished, so the
  // failure is raised here.
  if (keys.empty()) {
    run->Fail(fmt::format("{}: no content asset carries the label \"{}\"; start-up cannot complete", run->options.owner,
                          AddressableLabel::Lua));
    return run->record;
  }
  for (const std::string& key : keys) {
    run->Step("Try load lua:" + key);
    // run and key are captured by value because the callback may run after this function's keys
    // vector is gone.
    AddressableLoader::LoadAsset<catalog::Asset>(
        key, nullptr, [run, key](std::shared_ptr<catalog::Asset> asset) { OnScript(run, key, asset); });
  }
  return run->record;
}

// The map is taken by value, so the scripts are discarded when there is no manager to receive
// them.
bool HandOverToLuaManager(LuaAssetsMap map, std::string_view owner) {
  LuaManager* manager = LuaManager::Instance();
  if (manager == nullptr) {
    engine::Log::HostErrorf("{}: the start-up scene holds no LuaManager to hand the scripts to", owner);
    return false;
  }
  manager->Initialize(std::move(map));
  return true;
}
