// The crash watch: counting, the bounded details, the one force-restart window.
#include "boot/ExceptionMonitor.h"

#include "boot/ForceRestartWindow.h"
#include "boot/core/ErrorReport.h"
#include "content/AddressableLoader.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Transform.h"

namespace {

// Adds one record, then trims the text to kMaxDetailBytes.
void Append(ExceptionMonitor& monitor, std::string_view str) {
  std::string& details = monitor.exceptionDetailStr;
  details += "****\n";
  details += str;
  if (details.size() <= ExceptionMonitor::kMaxDetailBytes) return;
  // Drop the oldest records whole, so the text still starts at a "****\n"; a single record
  // larger than the cap keeps its newest bytes.
  size_t cut = details.find("****\n", details.size() - ExceptionMonitor::kMaxDetailBytes);
  // With the cap of 65536 and 65600 bytes of details, the search starts at byte 64. If the next
  // marker is at 100, the first 100 bytes go and 65500 remain; with no marker after byte 64,
  // exactly 64 bytes go.
  details.erase(0, cut == std::string::npos ? details.size() - ExceptionMonitor::kMaxDetailBytes : cut);
}

// The context is the monitor that Register handed to SetSink. Reports arriving this way are
// appended but not counted, so they never open the window.
void RecordInto(void* context, std::string_view str) { Append(*static_cast<ExceptionMonitor*>(context), str); }

}  // namespace

// Also covers a monitor registered by a direct call of Register, without a scene to destroy it.
ExceptionMonitor::~ExceptionMonitor() { Unregister(); }

void ExceptionMonitor::Register() {
  if (Instance) return;
  Instance = engine::Ref<ExceptionMonitor>(this);
  ErrorReport::SetSink(&RecordInto, this);
  ErrorReport::SetRestartWindowOpener(&ExceptionMonitor::OpenForceRestartWindow);
}

void ExceptionMonitor::Unregister() {
  ErrorReport::ClearSink(this);
  // Only the registered monitor may clear Instance; a surplus one must leave the winner in place.
  if (Instance.get() == this) Instance.reset();
}

void ExceptionMonitor::Awake() {
  const bool first = !Instance;
  SingletonInScene<ExceptionMonitor>::Awake();
  if (first) Register();
}

void ExceptionMonitor::OnDestroy() {
  // Cut off first, so that no report reaches a monitor that is being torn down.
  ErrorReport::ClearSink(this);
  SingletonInScene<ExceptionMonitor>::OnDestroy();
}

void ExceptionMonitor::RecordException(std::string_view str) {
  Append(*this, str);
  // Saturating: a storm that runs for days must not wrap the counts into the negative.
  if (totalExceptionCount < INT32_MAX) ++totalExceptionCount;
  if (exceptionDetailCount < INT32_MAX) ++exceptionDetailCount;
  // Reaching the limit is enough, and each later error asks again. With 30, errors 1 to 29 only
  // count, the 30th opens the window, the 31st is suppressed while it is up, and the next one
  // after it is gone opens another.
  if (totalExceptionCount >= tolerateExceptionCount) OpenForceRestartWindow("force_restart_desc");
}

void ExceptionMonitor::RecordDBException(std::string_view str) { ErrorReport::RecordDBException(str); }

void ExceptionMonitor::ResetExceptionDetail() {
  exceptionDetailCount = 0;
  exceptionDetailStr.clear();
}

// The flag covers the time between the request and the loader's callback, when m_window is still
// empty.
bool ExceptionMonitor::windowOpen() const { return m_windowLoading || m_window; }

void ExceptionMonitor::OpenForceRestartWindow(std::string_view descKey) {
  if (ExceptionMonitor* monitor = Instance.get()) monitor->OpenWindow(descKey);
}

void ExceptionMonitor::OpenWindow(std::string_view descKey) {
  if (windowOpen()) {
    ++m_suppressedWindows;
    return;
  }
  // Set before the load is requested: errors arriving meanwhile are then suppressed, and a
  // callback that ran within the call would still leave the flag cleared.
  m_windowLoading = true;
  // Counts the attempts, including those whose template then fails to load.
  ++m_windowsOpened;
  engine::Log::Warningf("ExceptionMonitor: opening the force-restart window ({} errors reported)", totalExceptionCount);
  // The callback may run after the monitor is gone, so it holds a reference it can test instead of
  // the bare pointer. The key is copied because descKey is only a view of the caller's text.
  engine::Ref<ExceptionMonitor> self(this);
  std::string key(descKey);
  engine::SceneObject* parent = parentTrans ? parentTrans->sceneObject() : nullptr;
  AddressableLoader::LoadPrefab(windowKey, &windowAsset, parent, {0, 0, 0}, engine::Quaternion{},
                                [self, key](engine::SceneObject* window) {
                                  ExceptionMonitor* monitor = self.get();
                                  if (monitor == nullptr) return;  // went with its scene meanwhile
                                  // Cleared before the window is checked, so a failed load does
                                  // not block later attempts.
                                  monitor->m_windowLoading = false;
                                  if (window == nullptr) return;   // the loader logged why
                                  monitor->m_window = engine::Ref<engine::SceneObject>(window);
                                  if (auto* w = window->GetComponent<ForceRestartWindow>()) w->SetDescText(key);
                                });
}
