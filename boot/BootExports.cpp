// Script rows of the classes in boot/: the application manager, the crash watch, the version
// line, and Debug (the scripts' log lines).
#include "boot/BootExports.h"

#include "boot/ApplicationManager.h"
#include "boot/DebugInfo.h"
#include "boot/ExceptionMonitor.h"
#include "platform/engine/Log.h"
#include "platform/script/ClassBinding.h"

namespace {
// The scripts' door into the engine log (the console, the JSON log, every log listener).
struct Debug {};
}  // namespace

// Adds one binding per class to the registry. The lambdas are thin forwards, so the rules of each
// call are those of the C++ method behind it.
void RegisterBootExports(script::Registry& r) {
  // Instance is looked up on each access and is null while no manager is registered. The scripts'
  // Start goes to RecordFirstOpen because the C++ Start is protected. FirstOpenTimeKey is bound by
  // address, so scripts see the same string that RecordFirstOpen uses.
  r.Add(script::ClassBinding<ApplicationManager>("ApplicationManager")
            .StaticProperty("Instance", [] { return ApplicationManager::Instance.get(); })
            .Method("Restart", [](ApplicationManager& a) { a.Restart(); })
            .Method("Exit", [](ApplicationManager& a) { a.Exit(); })
            .Method("Start", [](ApplicationManager& a) { a.RecordFirstOpen(); })
            .StaticField("FirstOpenTimeKey", &ApplicationManager::FirstOpenTimeKey));
  // The two static calls find the registered monitor themselves and do nothing without one,
  // whereas the methods need an instance. RecordException counts towards the restart window;
  // RecordDBException only adds text. The details and their count are exposed, but
  // totalExceptionCount is not, and ResetExceptionDetail does not lower it.
  r.Add(script::ClassBinding<ExceptionMonitor>("ExceptionMonitor")
            .StaticProperty("Instance", [] { return ExceptionMonitor::Instance.get(); })
            .Static("OpenForceRestartWindow", [](const std::string& descKey) { ExceptionMonitor::OpenForceRestartWindow(descKey); })
            .Static("RecordDBException", [](const std::string& str) { ExceptionMonitor::RecordDBException(str); })
            .Method("RecordException", [](ExceptionMonitor& m, const std::string& str) { m.RecordException(str); })
            .Method("ResetExceptionDetail", [](ExceptionMonitor& m) { m.ResetExceptionDetail(); })
            .Field("exceptionDetailCount", &ExceptionMonitor::exceptionDetailCount)
            .Field("exceptionDetailStr", &ExceptionMonitor::exceptionDetailStr));
  // Debug has only static functions, so scripts never need an instance of the empty struct; the
  // function chosen sets the log level.
  r.Add(script::ClassBinding<Debug>("Debug")
            .Static("Log", [](const std::string& text) { engine::Log::Info(text); })
            .Static("LogWarning", [](const std::string& text) { engine::Log::Warning(text); })
            .Static("LogError", [](const std::string& text) { engine::Log::Error(text); }));
  // There is no Instance here: a script must already hold the component. SetErrorCode adds its
  // line under whatever SetInfo stored last.
  r.Add(script::ClassBinding<DebugInfo>("DebugInfo")
            .Method("SetInfo", [](DebugInfo& d, const std::string& info) { d.SetInfo(info); })
            .Method("SetErrorCode", [](DebugInfo& d, const std::string& code) { d.SetErrorCode(code); }));
}
