// The map editor's start-up driver.
#include "boot/MEInitialize.h"

void MEInitialize::Awake() {
  VitalAssetsOptions options;
  options.logSteps = false;
  options.owner = "MEInitialize";
  // stillCurrent and failed stay unset, so a failure is only logged and kept in the record.
  options.handOver = [](LuaAssetsMap map) { HandOverToLuaManager(std::move(map), "MEInitialize"); };
  m_record = StartVitalAssetsLoad(std::move(options));
}
