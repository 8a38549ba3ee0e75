// The vital-assets load of a start-up run: the eight data lists and every content asset
// labelled "Lua", each script unscrambled, and one hand-over of the script map once both are
// complete. A record lives for one run; callbacks of an earlier run act on their own record.
// What cannot complete is said once, by name, instead of leaving start-up waiting silently.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "lua/LuaManager.h"

struct VitalAssetsRecord {
  bool luaConfigInitFinished = false;
  bool luaAssetsInitFinished = false;
  LuaAssetsMap luaAssetsMap;
  int32_t luaAssetsCount = 0;

  // Why this run cannot complete, first reason only (empty while it still can).
  std::string failure;
  bool handedOver = false;
  bool configFailed = false;
  std::set<std::string, std::less<>> missingScripts;  // each named once
};

struct VitalAssetsOptions {
  // The step lines of the start-up sequence ("test1".."test6", the count, each key). The
  // map editor's driver runs without them.
  bool logSteps = true;
  // Who the log lines name ("InitializeManager").
  std::string owner = "InitializeManager";
  // Asked before the hand-over: false when a newer run has replaced this one.
  std::function<bool()> stillCurrent;
  // The hand-over (LuaManager.Instance.Initialize); called at most once per record.
  std::function<void(LuaAssetsMap)> handOver;
  // Told once per record, with the error text, when the run can no longer complete.
  std::function<void(const std::string&)> failed;
};

// Starts the load on a new record and returns it.
std::shared_ptr<VitalAssetsRecord> StartVitalAssetsLoad(VitalAssetsOptions options);

// The hand-over of the boot chains: the live LuaManager's Initialize with the map; false
// (logged, naming owner) when the start-up scene holds no LuaManager.
bool HandOverToLuaManager(LuaAssetsMap map, std::string_view owner);
