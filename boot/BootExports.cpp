// Script rows of ApplicationManager.
#include "boot/BootExports.h"

#include "boot/ApplicationManager.h"
#include "platform/script/ClassBinding.h"

void RegisterBootExports(script::Registry& r) {
  r.Add(script::ClassBinding<ApplicationManager>("ApplicationManager")
            .StaticProperty("Instance", [] { return ApplicationManager::Instance.get(); })
            .Method("Restart", [](ApplicationManager& a) { a.Restart(); })
            .Method("Exit", [](ApplicationManager& a) { a.Exit(); })
            .Method("Start", [](ApplicationManager& a) { a.RecordFirstOpen(); })
            .StaticField("FirstOpenTimeKey", &ApplicationManager::FirstOpenTimeKey));
}
