// The first scene's preparation of the process, run when the component is created: frame
// rate 60, the attribution SDK started (not on iOS), the log switched by IS_LOG_ENABLED, the
// in-game log viewer shown or hidden with it, the writable directory logged.
// Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine/Component.h"

class PreInit : public engine::Component {
 public:
  // The scene object of the in-game log viewer.
  static constexpr std::string_view kLogViewerName = "LogViewer";

  std::string TypeName() const override { return "PreInit"; }

 protected:
  void Awake() override;
  void Start() override;

 private:
  void ShowLogViewer();
};
