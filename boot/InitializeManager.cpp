// The start-up driver.
#include "boot/InitializeManager.h"

#include "boot/InitView.h"
#include "content/AddressableManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Routines.h"
#include "platform/engine/SceneObject.h"

void InitializeManager::Awake() {
  if (!_initView) _initView = engine::Ref<InitView>(sceneObject()->GetComponentInChildren<InitView>(true));
}

void InitializeManager::Start() { Initialize(); }

void InitializeManager::Initialize() {
  if (m_handedOver) {
    // The scripts run already; a late retry must not start them a second time.
    engine::Log::Warning("InitializeManager: the scripts were handed over already; Initialize ignored");
    return;
  }
  const uint64_t run = ++m_run;
  m_failure.clear();
  if (checkContent) {
    engine().routines().Start(CheckContentThenLoad(run), this);
    return;
  }
  if (InitView* view = _initView.get()) view->UpdateState(InitViewState::Initialize);
  LoadVitalAssets();
}

engine::Routine InitializeManager::CheckContentThenLoad(uint64_t run) {
  if (InitView* view = _initView.get()) view->UpdateState(InitViewState::CheckUpdate);
  // Shared, not a local by reference: the download routine may outlive this one.
  auto ok = std::make_shared<bool>(true);
  engine::Ref<InitializeManager> self(this);
  std::vector<AddressableKeyType> types;
  types.push_back(AddressableKeyType::InPack);
  // The callbacks are named locals, never lambdas written inside the co_await: GCC 12 destroys
  // such a lambda twice, which released the flag's owner once too often.
  auto onResult = [ok](bool success) { *ok = success; };
  auto onProgress = [self](float percent, double total) {
    InitializeManager* m = self.get();
    InitView* view = m ? m->_initView.get() : nullptr;
    if (view == nullptr) return;
    view->UpdateState(InitViewState::Download);
    view->UpdateProgress(percent, total);
  };
  co_await AddressableManager::TryDownload(std::move(types), onResult, onProgress, true);
  if (run != m_run) co_return;  // a retry started a newer run meanwhile
  if (!*ok) {
    // This run stops here; the window's retry starts the next one.
    Failed(run, "InitializeManager: the content check failed; retry offered");
    co_return;
  }
  auto downloadShown = [self] {
    InitializeManager* m = self.get();
    InitView* view = m ? m->_initView.get() : nullptr;
    return view == nullptr || !view->IsStillDownloading();
  };
  co_await engine::WaitUntil(downloadShown);
  if (run != m_run) co_return;
  if (InitView* view = _initView.get()) view->UpdateState(InitViewState::Initialize);
  LoadVitalAssets();
}

void InitializeManager::Failed(uint64_t run, const std::string& error) {
  if (run != m_run) return;
  if (!m_failure.empty()) return;
  m_failure = error;
  if (InitView* view = _initView.get()) view->OpenNetworkErrorWindow();
  if (s_failureListener) s_failureListener(error);
}

void InitializeManager::LoadVitalAssets() {
  const uint64_t run = m_run;
  engine::Ref<InitializeManager> self(this);
  VitalAssetsOptions options;
  options.owner = "InitializeManager";
  options.stillCurrent = [self, run] {
    InitializeManager* m = self.get();
    return m != nullptr && m->m_run == run && !m->m_handedOver;
  };
  options.handOver = [self](LuaAssetsMap map) {
    if (InitializeManager* m = self.get()) m->m_handedOver = true;
    HandOverToLuaManager(std::move(map), "InitializeManager");
  };
  options.failed = [self, run](const std::string& error) {
    if (InitializeManager* m = self.get()) m->Failed(run, error);
  };
  m_record = StartVitalAssetsLoad(std::move(options));
}
