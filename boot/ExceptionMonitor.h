// The crash watch: counts the errors that scripts report, collects their details (and those of
// subsystems below, through boot/core/ErrorReport), and after too many errors, or on request,
// puts up the force-restart window. A SingletonInScene of the start-up scene: it goes with
// that scene on a restart, with any window it opened, and a new monitor starts at 0.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "boot/core/Singleton.h"
#include "content/AssetReference.h"
#include "platform/engine/Ref.h"

namespace engine {
class Transform;
}

class ExceptionMonitor : public SingletonInScene<ExceptionMonitor> {
 public:
  static constexpr std::string_view kSingletonName = "ExceptionMonitor";
  // The details keep the newest this many bytes (whole records where possible): a script that
  // fails every frame for hours must not grow them without bound.
  static constexpr size_t kMaxDetailBytes = 64 * 1024;

  ExceptionMonitor() = default;
  ~ExceptionMonitor() override;

  // The registered monitor, or null.
  static ExceptionMonitor* Get() { return Instance.get(); }

  // What being placed in a scene does: registers this monitor unless one is registered already
  // (the first one wins) and makes it the sink of ErrorReport. Tests without a scene call it.
  void Register();

  // Appends "****\n" + str to the details, counts it, and from the tolerated count on asks
  // for the force-restart window with "force_restart_desc".
  void RecordException(std::string_view str);
  // Appends "****\n" + str to the registered monitor's details; counts nothing. Without a
  // monitor it does nothing. The database layer reports through boot/core/ErrorReport, which
  // lands here; this is the same call for code above boot/core.
  static void RecordDBException(std::string_view str);
  // Clears the details and exceptionDetailCount; totalExceptionCount stays.
  void ResetExceptionDetail();

  // Instantiates the window template under parentTrans at the origin and shows descKey's text
  // in it. Without a registered monitor nothing happens. At most one window is open (or on its
  // way) at a time: further calls while one is, as in an error storm, are counted in
  // suppressedWindows() and open nothing, since stacked copies of the same window only bury
  // the one button the player needs.
  static void OpenForceRestartWindow(std::string_view descKey);

  bool windowOpen() const;
  int64_t suppressedWindows() const { return m_suppressedWindows; }
  int64_t windowsOpened() const { return m_windowsOpened; }

  engine::Ref<engine::Transform> parentTrans;  // where the window goes (null: the scene root)
  AssetReference windowAsset;                  // the window template
  std::string windowKey;                       // the template's content key, when no reference is set

  int32_t tolerateExceptionCount = 30;
  int32_t totalExceptionCount = 0;
  int32_t exceptionDetailCount = 0;
  std::string exceptionDetailStr;

  std::string TypeName() const override { return "ExceptionMonitor"; }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void OpenWindow(std::string_view descKey);
  void Unregister();

  bool m_windowLoading = false;
  engine::Ref<engine::SceneObject> m_window;
  int64_t m_suppressedWindows = 0;
  int64_t m_windowsOpened = 0;
};
