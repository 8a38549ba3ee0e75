#include "lua/ExportList.h"

// One include and one call per subsystem. Keep the lists sorted; add your line in both blocks.
// --- includes ---
#include "db/DbExports.h"
#include "protect/ProtectExports.h"
// --- end includes ---

namespace lua {

const script::Registry& ExportList() {
  // Built once and never torn down: environments and their userdata point into it.
  static const script::Registry* registry = [] {
    auto* r = new script::Registry();
    RegisterLuaExports(*r);
    // --- registrations ---
    RegisterDbExports(*r);
    RegisterProtectExports(*r);
    // --- end registrations ---
    return r;
  }();
  return *registry;
}

}  // namespace lua
