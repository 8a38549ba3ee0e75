// The `json.null` sentinel.
#include "platform/script/json/JsonNull.h"

namespace script::json {

int PushNull(lua_State* L) {
  lua_pushcfunction(L, &PushNull);
  return 1;
}

}  // namespace script::json
