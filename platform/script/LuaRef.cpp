/*
 * Keeps Lua values in the registry for host code and wraps host functions as Lua closures.
 * FromStack fills the slot that copies of a handle share, and a handle without a slot stands for
 * nil. Table access passes the checks in Enter, then runs its body in protected mode, so a raising
 * metamethod ends as a failed result.
 */
#include "platform/script/LuaRef.h"

#include <fmt/format.h>

#include "platform/engine/Log.h"

namespace script {

LuaRef LuaRef::FromStack(lua_State* L, int idx) {
  LuaRef ref;
  int type = lua_type(L, idx);
  if (type == LUA_TNIL || type == LUA_TNONE) return ref;
  const void* identity = lua_topointer(L, idx);
  // luaL_ref pops what it stores, so a copy goes in and the caller's stack keeps its height.
  lua_pushvalue(L, idx);
  int slot = luaL_ref(L, LUA_REGISTRYINDEX);
  detail::EnvCore* core = detail::CoreOf(L);
  ref.m_slot = std::make_shared<detail::RefSlot>(core->shared_from_this(), slot, identity, type);
  return ref;
}

void LuaRef::Push(lua_State* L) const {
  // A slot number has meaning only in its own registry; in another environment the same number
  // could fetch an unrelated value.
  if (m_slot && m_slot->core->L != nullptr && detail::CoreOf(L) == m_slot->core.get()) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_slot->ref);
  } else {
    lua_pushnil(L);
  }
}

bool LuaRef::operator==(const LuaRef& other) const {
  if (!m_slot || !other.m_slot) return !m_slot && !other.m_slot;
  return m_slot->core == other.m_slot->core && m_slot->identity == other.m_slot->identity &&
         m_slot->type == other.m_slot->type;
}

lua_State* LuaRef::Enter(const char* what, CallStatus* status) const {
  if (!m_slot) {
    engine::Log::Errorf("{}: the handle holds no Lua value", what);
    *status = CallStatus::Error;
    return nullptr;
  }
  detail::EnvCore& core = *m_slot->core;
  // The thread is checked before core.L is read. status is written only on failure, so the
  // caller's initial value survives success.
  if (!CheckMainThread(core, what)) {
    *status = CallStatus::Refused;
    return nullptr;
  }
  if (core.L == nullptr) {
    engine::Log::Errorf("{}: the Lua environment is closed", what);
    *status = CallStatus::Error;
    return nullptr;
  }
  return core.L;
}

lua_State* LuaRef::EnterCurrent(const char* what, CallReport* report) const {
  lua_State* L = Enter(what, &report->status);
  if (L == nullptr) {
    report->error.message = m_slot ? fmt::format("{}: the call could not enter Lua", what)
                                   : fmt::format("{}: the handle holds no Lua value", what);
    return nullptr;
  }
  const detail::EnvCore& core = *m_slot->core;
  return core.topEntry != nullptr ? core.topEntry->state() : L;
}

void LuaRef::Report(const LuaError& error) const {
  if (Valid() && m_slot->core->OnMainThread()) {
    detail::ReportError(*m_slot->core, error);
  } else {
    engine::Log::Error(error.message, error.traceback);
  }
}

LuaFunction LuaTable::GetFunction(std::string_view key) const {
  LuaFunction result;
  Access("LuaTable::GetFunction", [&](lua_State* S) {
    lua_pushlstring(S, key.data(), key.size());
    lua_gettable(S, -2);
    // FromStack allocates in the VM, so it runs inside the protected body; any other type leaves
    // result empty.
    if (lua_isfunction(S, -1)) result = LuaFunction(LuaRef::FromStack(S, -1));
  });
  return result;
}

bool LuaTable::SetNil(std::string_view key) const {
  return Access("LuaTable::SetNil", [&](lua_State* S) {
    lua_pushlstring(S, key.data(), key.size());
    lua_pushnil(S);
    lua_settable(S, -3);
  });
}

namespace detail {
namespace {

using HostFn = std::function<int(lua_State*)>;

int HostFunctionGc(lua_State* L) {
  auto* fn = static_cast<HostFn*>(lua_touserdata(L, 1));
  fn->~HostFn();
  return 0;
}

int HostFunctionCall(lua_State* L) {
  auto* fn = static_cast<HostFn*>(lua_touserdata(L, lua_upvalueindex(1)));
  CEntry entry(L);
  int results = 0;
  bool failed = false;
  try {
    results = (*fn)(L);
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    failed = true;
  }
  // Raised after the catch block, once the exception object is gone, because lua_error does not
  // return.
  if (failed) return lua_error(L);
  return results;
}

}  // namespace

void PushHostFunction(lua_State* L, std::function<int(lua_State*)> fn) {
  void* memory = lua_newuserdata(L, sizeof(HostFn));
  // Constructed before the metatable is attached, so __gc cannot meet raw memory.
  new (memory) HostFn(std::move(fn));
  if (luaL_newmetatable(L, "gorse.HostFunction")) {
    lua_pushcfunction(L, &HostFunctionGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  // The closure holds the userdata as its upvalue, keeping fn alive as long as the closure.
  lua_pushcclosure(L, &HostFunctionCall, 1);
}

}  // namespace detail
}  // namespace script
