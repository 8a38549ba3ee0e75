// The first scene's preparation.
#include "boot/PreInit.h"

#include "boot/core/PathHelper.h"
#include "boot/core/PlatformInterface.h"
#include "boot/core/ProjectConfig.h"
#include "sdk/AdjustAdapter.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

void PreInit::Awake() {
  engine::Application::SetTargetFrameRate(60);
  // A failure is logged by the adapter; the game starts without attribution then.
  if (!Tandem::PlatformInterface::Instance().IsSystemIOS()) AdjustAdapter::StartSdk();
  engine::Log::SetEnabled(ProjectConfig::IS_LOG_ENABLED);
  if (ProjectConfig::IS_LOG_ENABLED) engine::Log::Info("Log enabled.");
  ShowLogViewer();
  engine::Log::Info("本地文件存储路径:\n " + PathHelper::GetWritablePath());
}

// Again once the whole scene is there: a scene builds and wakes its root objects one by one, so
// a viewer placed after this object did not exist yet when it awoke.
void PreInit::Start() { ShowLogViewer(); }

void PreInit::ShowLogViewer() {
  if (engine::SceneObject* viewer = engine().Find(kLogViewerName)) viewer->SetActive(ProjectConfig::IS_LOG_ENABLED);
}
