// The start-up driver of the start-up scene: when it starts it sets its view to Initialize
// and runs the vital-assets load, whose completion hands the script map to the LuaManager.
// Optionally it first runs the content check (check and download the in-pack content, with
// progress on the view and the network error window on failure). Each Initialize() is a new
// run; only the newest run may hand over, and this driver hands over once.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "boot/VitalAssets.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

class InitView;

class InitializeManager : public engine::Component {
 public:
  engine::Ref<InitView> _initView;  // null: the InitView on this object or below
  // Run the content check before the vital-assets load.
  bool checkContent = false;

  // Starts a new run (the view's retry button calls it too).
  void Initialize();
  void LoadVitalAssets();

  // Observable state (tests, the headless run).
  uint64_t runs() const { return m_run; }
  bool handedOver() const { return m_handedOver; }
  // The error of the newest run that can no longer complete (empty while it still can).
  const std::string& failure() const { return m_failure; }
  const std::shared_ptr<VitalAssetsRecord>& record() const { return m_record; }

  // Told of every run that can no longer complete (the headless run ends on it; on a device
  // the error window's retry is the answer). Empty: nobody.
  static void SetFailureListener(std::function<void(const std::string&)> listener) {
    s_failureListener = std::move(listener);
  }

  std::string TypeName() const override { return "InitializeManager"; }

 protected:
  void Awake() override;
  void Start() override;

 private:
  engine::Routine CheckContentThenLoad(uint64_t run);
  void Failed(uint64_t run, const std::string& error);

  uint64_t m_run = 0;
  bool m_handedOver = false;
  std::string m_failure;
  std::shared_ptr<VitalAssetsRecord> m_record;
  inline static std::function<void(const std::string&)> s_failureListener;
};
