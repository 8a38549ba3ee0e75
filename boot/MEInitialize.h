// The second start-up driver, without a view: runs the vital-assets load as soon as it is
// created, without the step log lines, and hands over the same way (the map editor's scene).
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "boot/VitalAssets.h"
#include "platform/engine/Component.h"

class MEInitialize : public engine::Component {
 public:
  const std::shared_ptr<VitalAssetsRecord>& record() const { return m_record; }
  std::string TypeName() const override { return "MEInitialize"; }

 protected:
  void Awake() override;

 private:
  std::shared_ptr<VitalAssetsRecord> m_record;
};
