#include "lua/ExportList.h"

// One include and one call per subsystem. Keep the lists sorted; add your line in both blocks.
// --- includes ---
#include "content/ContentExports.h"
#include "db/DbExports.h"
#include "devtools/DevtoolsExports.h"
#include "lua/EngineExports.h"
#include "net/NetExports.h"
#include "protect/ProtectExports.h"
#include "sdk/SdkExports.h"
#include "text/TextExports.h"
#include "view/ViewExports.h"
// --- end includes ---

namespace lua {

void AddExportRows(script::Registry& registry) {
  script::Registry* r = &registry;
  {
    RegisterLuaExports(*r);
    // --- registrations ---
    RegisterContentExports(*r);
    RegisterDbExports(*r);
    RegisterDevtoolsExports(*r);
    RegisterEngineExports(*r);
    RegisterNetExports(*r);
    RegisterProtectExports(*r);
    RegisterSdkExports(*r);
    RegisterTextExports(*r);
    RegisterViewExports(*r);
    // --- end registrations ---
  }
}

const script::Registry& ExportList() {
  // Never torn down: handles and userdata of environments may outlive any owner's scope.
  static const script::Registry* registry = [] {
    auto* r = new script::Registry();
    AddExportRows(*r);
    return r;
  }();
  return *registry;
}

}  // namespace lua
