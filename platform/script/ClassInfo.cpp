#include "platform/script/ClassInfo.h"

#include <cstdarg>
#include <exception>
#include <string>

#include "platform/script/Convert.h"
#include "platform/script/EnvCore.h"
#include "platform/script/Object.h"

namespace script::detail {
namespace {

int MemberThunk(lua_State* L) {
  const auto* member = static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1)));
  CEntry entry(L);
  return member->Dispatch(L);
}

// A member of one fused signature, nothing cached (most statics and methods scripts call per
// frame): straight to its overload, without the general resolution's tests.
int FusedThunk(lua_State* L) {
  const auto* member = static_cast<const Member*>(lua_touserdata(L, lua_upvalueindex(1)));
  CEntry entry(L);
  return member->DispatchFused(L);
}

int g_cacheKey;

}  // namespace

bool Overload::ArgMessage(lua_State*, int, int, std::string*, bool*) const { return false; }

void RaiseAtCaller(lua_State* L, const char* fmt, ...) {
  // Level 1 is whoever called the running C function: for a property that is __index (ours,
  // C), so walk up through C frames to the first Lua function with a line.
  lua_Debug ar;
  bool placed = false;
  for (int level = 1; level <= 4 && lua_getstack(L, level, &ar) != 0; ++level) {
    lua_getinfo(L, "Sl", &ar);
    if (ar.currentline > 0) {
      lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
      placed = true;
      break;
    }
    if (ar.what[0] != 'C') break;
  }
  if (!placed) lua_pushliteral(L, "");
  va_list argp;
  va_start(argp, fmt);
  lua_pushvfstring(L, fmt, argp);
  va_end(argp);
  lua_concat(L, 2);
  lua_error(L);
  std::terminate();  // lua_error does not return
}

int Member::First() const { return kind == Constructor ? 2 : 1; }

void Member::CheckSelf(lua_State* L) const {
  BoxBase* self = ToBox(L, 1);
  if (self != nullptr && self->Get() == nullptr && DerivesFrom(CoreOf(L)->classes, self->cls, owner)) {
    // The class the script holds (LuaComponent), not the one declaring the member (Component).
    const char* cls = self->cls->fullName.c_str();
    RaiseAtCaller(L, "attempt to use a destroyed %s (%s.%s)", cls, cls, name.c_str());
  }
}

int Member::Dispatch(lua_State* L) const {
  // One fused overload resolves self itself (once): it reports a destroyed self instead.
  const bool fused = overloads.size() == 1 && overloads[0]->IsFused();
  if (TakesSelf() && !fused) CheckSelf(L);
  if (cached && kind == Getter && lua_type(L, 1) == LUA_TUSERDATA) {
    if (lua_getuservalue(L, 1) == LUA_TTABLE && lua_getfield(L, -1, name.c_str()) != LUA_TNIL) return 1;
    lua_settop(L, 1);
  }
  int first = First();
  int results = -1;
  int destroyedAt = 0;
  bool failed = false;
  try {
    for (const auto& overload : overloads) {
      results = overload->TryInvoke(L, first, &destroyedAt);
      if (results >= 0 || destroyedAt != 0) break;
    }
  } catch (const std::exception& e) {
    // Host exceptions become Lua errors here; Lua's own errors are not std::exceptions.
    lua_pushfstring(L, "%s: %s", qualified.c_str(), e.what());
    failed = true;
  }
  if (failed) return lua_error(L);
  if (results < 0) RaiseRefusal(L, first, destroyedAt);
  if (cached && lua_type(L, 1) == LUA_TUSERDATA) KeepCached(L, results);
  return results;
}

bool Member::IsFusedOnly() const {
  return !cached && overloads.size() == 1 && overloads[0]->IsFused() && kind != Getter && kind != Setter;
}

int Member::DispatchFused(lua_State* L) const {
  // Dispatch with one fused overload, nothing cached: the same call and the same refusals.
  const int first = First();
  int results = -1;
  int destroyedAt = 0;
  bool failed = false;
  try {
    results = overloads[0]->TryInvoke(L, first, &destroyedAt);
  } catch (const std::exception& e) {
    lua_pushfstring(L, "%s: %s", qualified.c_str(), e.what());
    failed = true;
  }
  if (failed) return lua_error(L);
  if (results < 0) RaiseRefusal(L, first, destroyedAt);
  return results;
}

void Member::RaiseRefusal(lua_State* L, int first, int destroyedAt) const {
  if (TakesSelf()) CheckSelf(L);
  if (destroyedAt != 0) RaiseDestroyed(L, destroyedAt, owner);
  RaiseMismatch(L, first);
}

void Member::SetProperty(lua_State* L, BoxBase* self) const {
  if (self != nullptr && overloads.size() == 1 && TrySetWith(L, self, overloads[0].get())) return;
  // Mismatches, destroyed objects and other signatures: the general path says which, with the
  // same texts.
  lua_copy(L, 3, 2);
  lua_settop(L, 2);  // (obj, value), as the setter takes them
  Dispatch(L);
}

void Member::RaiseMismatch(lua_State* L, int first) const {
  // Off the hot path: match again to say which argument did not fit.
  MatchResult last;
  for (const auto& overload : overloads) {
    MatchResult m = overload->Match(L, first);
    if (m.kind != MatchResult::Ok) last = m;
  }
  std::string message;
  bool reason = false;
  if (overloads.size() == 1 && last.kind == MatchResult::Arg &&
      overloads[0]->ArgMessage(L, first, last.index, &message, &reason)) {
    if (!reason) RaiseAtCaller(L, "%s", message.c_str());
    // Counted as the script sees it: after self (obj:M(a), obj.P = a) or the class (T(a)).
    int shown = last.index - (kind == Static || kind == StaticGetter || kind == StaticSetter ? 0 : 1);
    RaiseAtCaller(L, "bad argument #%d to '%s' (%s)", shown, qualified.c_str(), message.c_str());
  }
  RaiseAtCaller(L, "invalid arguments to %s!", qualified.c_str());
}

void Member::KeepCached(lua_State* L, int results) const {
  if (kind == Getter && results != 1) return;
  if (lua_getuservalue(L, 1) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setuservalue(L, 1);
  }
  if (kind == Getter) lua_pushvalue(L, -2);  // the value just read
  else lua_pushnil(L);                        // written: the next read builds it anew
  lua_setfield(L, -2, name.c_str());
  lua_pop(L, 1);
}

Member* ClassInfo::Find(Member::Kind kind, const std::string& name) const {
  for (const auto& m : members)
    if (m->kind == kind && m->name == name) return m.get();
  return nullptr;
}

Member& ClassInfo::Get(Member::Kind kind, const std::string& name) {
  if (Member* m = Find(kind, name)) return *m;
  auto m = std::make_unique<Member>();
  m->kind = kind;
  m->name = name;
  m->qualified = fullName + "." + name;
  m->owner = this;
  members.push_back(std::move(m));
  return *members.back();
}

void PushMemberClosure(lua_State* L, const Member* member) {
  lua_pushlightuserdata(L, const_cast<Member*>(member));
  lua_pushcclosure(L, member->IsFusedOnly() ? &FusedThunk : &MemberThunk, 1);
}

const ClassInfo* BaseOf(const ClassTable& table, const BaseLink& link) { return table.Find(link.typeId); }

void* Upcast(const ClassTable& table, const ClassInfo* from, const ClassInfo* to, void* p) {
  if (from == to) return p;
  for (const auto& link : from->bases) {
    const ClassInfo* base = BaseOf(table, link);
    if (base == nullptr) continue;
    if (void* r = Upcast(table, base, to, link.upcast(p))) return r;
  }
  return nullptr;
}

bool DerivesFrom(const ClassTable& table, const ClassInfo* from, const ClassInfo* to) {
  if (from == to) return true;
  for (const auto& link : from->bases) {
    const ClassInfo* base = BaseOf(table, link);
    if (base != nullptr && DerivesFrom(table, base, to)) return true;
  }
  return false;
}

void PushObjectCache(lua_State* L) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &g_cacheKey) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &g_cacheKey);
}

bool PushCached(lua_State* L, const ClassInfo* cls, void* identity) {
  PushObjectCache(L);
  if (lua_rawgetp(L, -1, identity) == LUA_TUSERDATA) {
    BoxBase* box = ToBox(L, -1);
    if (box != nullptr && box->cls == cls && box->Identity() == identity) {
      lua_remove(L, -2);
      return true;
    }
  }
  lua_pop(L, 2);
  return false;
}

void PushClassMetatable(lua_State* L, const ClassInfo* cls) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, cls) != LUA_TTABLE) {
    luaL_error(L, "%s is not exported to this Lua environment", cls->fullName.c_str());
  }
}

void AttachBox(lua_State* L, void* identity) {
  // Stack: metatable, userdata.
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_remove(L, -2);
  PushObjectCache(L);
  lua_pushvalue(L, -2);
  lua_rawsetp(L, -2, identity);
  lua_pop(L, 1);
}

void RaiseNotExported(lua_State* L, const char* typeName) {
  luaL_error(L, "host type %s is not exported to scripts", typeName);
  std::terminate();  // luaL_error does not return
}

void RaiseDestroyed(lua_State* L, int idx, const ClassInfo* cls) {
  if (BoxBase* box = ToBox(L, idx)) cls = box->cls;
  RaiseAtCaller(L, "attempt to use a destroyed %s", cls->fullName.c_str());
}

const char* IntFitText(IntFit fit) {
  switch (fit) {
    case IntFit::NoInteger: return "number has no integer representation";
    case IntFit::OutOfRange: return "value out of range";
    case IntFit::Ok: break;
  }
  return "ok";
}

void RaiseIntFit(lua_State* L, IntFit fit) { RaiseAtCaller(L, "%s", IntFitText(fit)); }

std::string EnumTypeError(lua_State* L, int idx, const std::string& enumName) {
  return "invalid lua type for " + enumName + "! Expect number or string, got + " + luaL_typename(L, idx);
}

void RaiseEnumTypeError(lua_State* L, int idx, const std::string& enumName) {
  std::string message = EnumTypeError(L, idx, enumName);
  RaiseAtCaller(L, "%s", message.c_str());
}

void RaiseEnumNameError(lua_State* L, std::string_view name, const std::string& enumName) {
  std::string n(name);
  RaiseAtCaller(L, "invalid name '%s' for %s", n.c_str(), enumName.c_str());
}

void RaiseElementError(lua_State* L, const char* container, const std::string& element) {
  RaiseAtCaller(L, "invalid %s element: expected %s", container, element.c_str());
}

}  // namespace script::detail
