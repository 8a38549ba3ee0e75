#include "platform/script/Registry.h"

#include <algorithm>
#include <initializer_list>
#include <new>
#include <stdexcept>

namespace script {
namespace {

using detail::ClassInfo;
using detail::Member;
using detail::Overload;

// Lua interns strings up to this length (LUAI_MAXSHORTLEN); longer ones are copies.
constexpr size_t kShortString = 40;

// obj.key: methods first (a table lookup), then property getters. The getter and setter tables
// map names to their Member (light userdata), dispatched right here: a property access is one
// C call, not a C call that calls a closure.
int InstanceIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TNIL) return 1;
  const auto* getter = static_cast<const Member*>(lua_touserdata(L, -1));
  lua_settop(L, 1);  // (obj), as the getter takes it
  detail::CEntry entry(L);
  int results = getter->Dispatch(L);
  if (results > 1) lua_pop(L, results - 1);  // obj.key is the first value, as a call gives it
  return results > 0 ? 1 : 0;
}

// A cache hit's one-step write, with host exceptions turned into Lua errors as a member call
// turns them (Lua's own errors are not std::exceptions and pass through). The entry is read
// before the setter runs: its script code may enter other setters over it.
[[gnu::always_inline]] inline bool RunFast(lua_State* L, detail::BoxBase* self, const detail::SetterCache::Entry& hit) {
  const detail::FastSetFn fast = hit.fast;
  const Overload* single = hit.single;
  const Member* setter = hit.setter;
  bool done = false;
  bool failed = false;
  try {
    done = fast(L, self, single);
  } catch (const std::exception& e) {
    lua_pushfstring(L, "%s: %s", setter->qualified.c_str(), e.what());
    failed = true;
  }
  if (failed) lua_error(L);
  return done;
}

// A write the cache knows whose one-step form declined it (a mismatch, a destroyed object, a
// setter of several signatures): the setter's own path, which raises the fixed texts.
[[gnu::noinline]] void WriteCachedSlow(lua_State* L, detail::BoxBase* self, detail::SetterCache::Entry hit) {
  if (hit.single == nullptr || !hit.setter->TrySetWith(L, self, hit.single)) hit.setter->SetProperty(L, self);
}

// A write the cache does not know: the class's setters table (upvalue 1), then the cache entry
// for the next write of the same key; anything else is refused.
[[gnu::noinline]] int WriteUncached(lua_State* L, const char* key, detail::BoxBase* self) {
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) {
    const auto* setter = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    size_t length = 0;
    if (key != nullptr) lua_tolstring(L, 2, &length);
    // Only this metatable's own class is entered: the cache is looked up by the object's class.
    if (self != nullptr && self->cls == cls && key != nullptr && length <= kShortString) {
      const Overload* single = setter->overloads.size() == 1 ? setter->overloads[0].get() : nullptr;
      // A cached getter's setter also drops the value kept for reads: not in one step.
      detail::FastSetFn fast = single != nullptr && !setter->cached ? single->FastSetter(cls) : nullptr;
      detail::CoreOf(L)->setters.Enter(cls, cls->typeId, {.key = key, .setter = setter, .single = single, .fast = fast});
    }
    detail::CEntry entry(L);
    setter->SetProperty(L, self);
    return 0;
  }
  lua_pop(L, 1);
  const char* shown = key != nullptr ? key : luaL_typename(L, 2);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) {
    detail::RaiseAtCaller(L, "%s.%s is read-only", cls->fullName.c_str(), shown);
  }
  detail::RaiseAtCaller(L, "%s has no writable member '%s'", cls->fullName.c_str(), shown);
}

// obj.key = value: property setters; anything else is refused (userdata has no free fields).
// A write the environment's setter cache knows (class of the object, address of the key's
// interned text) goes straight to the setter's one-step form: no table lookup, no upvalue read.
int InstanceNewIndex(lua_State* L) {
  // A number key becomes its text in this frame's copy of it: it names no member either way.
  const char* key = lua_tolstring(L, 2, nullptr);
  detail::BoxBase* self = detail::ToBox(L, 1);
  if (self != nullptr && key != nullptr) [[likely]] {
    const detail::SetterCache& cache = detail::CoreOf(L)->setters;
    if (const detail::SetterCache::Entry* hit = cache.Find(self->cls, self->cls->typeId, key)) [[likely]] {
      detail::CEntry entry(L);
      // A one-step form that declines has run nothing, so the entry is still the one found
      // (once a setter runs, its script code may enter other setters over it).
      if (hit->fast == nullptr || !RunFast(L, self, *hit)) [[unlikely]]
        WriteCachedSlow(L, self, detail::SetterCache::Entry(*hit));
      return 0;
    }
  }
  return WriteUncached(L, key, self);
}

// Class.key: static getters (static functions are plain fields of the class table).
int StaticIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TNIL) return 1;
  lua_call(L, 0, 1);
  return 1;
}

int StaticNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) {
    lua_pushvalue(L, 3);
    lua_call(L, 1, 0);
    return 0;
  }
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) != LUA_TNIL) {
    const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "?";
    detail::RaiseAtCaller(L, "%s.%s is read-only", cls->fullName.c_str(), key);
  }
  // Scripts may hang their own helpers on a class table.
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

int NoConstructor(lua_State* L) {
  const auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  detail::RaiseAtCaller(L, "%s does not have a constructor!", cls->fullName.c_str());
}

int BoxGc(lua_State* L) {
  if (detail::BoxBase* box = detail::ToBox(L, 1)) {
    auto* header = static_cast<detail::UserdataHeader*>(lua_touserdata(L, 1));
    header->magic = 0;  // a resurrected userdata must not reach the destroyed box
    box->~BoxBase();
  }
  return 0;
}

int BoxEq(lua_State* L) {
  detail::BoxBase* a = detail::ToBox(L, 1);
  detail::BoxBase* b = detail::ToBox(L, 2);
  bool equal = a != nullptr && b != nullptr && a->Get() != nullptr && a->Get() == b->Get();
  lua_pushboolean(L, equal ? 1 : 0);
  return 1;
}

int BoxToString(lua_State* L) {
  detail::BoxBase* box = detail::ToBox(L, 1);
  if (box == nullptr) {
    lua_pushliteral(L, "?");
    return 1;
  }
  void* p = box->Get();
  if (p == nullptr) lua_pushfstring(L, "%s: null", box->cls->fullName.c_str());
  else lua_pushfstring(L, "%s: %p", box->cls->fullName.c_str(), p);
  return 1;
}

// obj:IsNull(): true once the host object is gone. Never raises, so scripts can always ask.
int IsNull(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  detail::BoxBase* box = detail::ToBox(L, 1);
  lua_pushboolean(L, box != nullptr && box->Get() == nullptr ? 1 : 0);
  return 1;
}

bool KindIn(Member::Kind kind, std::initializer_list<Member::Kind> kinds) {
  for (Member::Kind k : kinds)
    if (k == kind) return true;
  return false;
}

// Base members first, so that a derived class's own member of the same name wins. Closures for
// what scripts call; the Member itself where the index functions dispatch (asMembers).
void SetMembers(lua_State* L, const detail::ClassTable& classes, int table, const ClassInfo* cls,
                std::initializer_list<Member::Kind> kinds, bool asMembers = false) {
  for (const auto& link : cls->bases) {
    if (const ClassInfo* base = detail::BaseOf(classes, link)) SetMembers(L, classes, table, base, kinds, asMembers);
  }
  for (const auto& m : cls->members) {
    if (!KindIn(m->kind, kinds)) continue;
    if (asMembers) lua_pushlightuserdata(L, m.get());
    else detail::PushMemberClosure(L, m.get());
    lua_setfield(L, table, m->name.c_str());
  }
}

// Leaves the table at path (creating the missing ones) on the stack.
void PushPathTable(lua_State* L, const std::string& path) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  size_t start = 0;
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (lua_getfield(L, -1, part.c_str()) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, part.c_str());
    }
    lua_remove(L, -2);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
}

bool Fixed(const ClassInfo* cls, const std::string& getter) {
  return std::find(cls->fixedGetters.begin(), cls->fixedGetters.end(), getter) != cls->fixedGetters.end();
}

// The metatable of a value class's plain form: the value metatable with a table for __index
// holding each getter's value, read from a default-made value, and the methods over them (a
// method wins over a getter of its name, as in InstanceIndex). A getter of a base that the
// form does not name leaves the class without one: all its values take the general metatable.
void InstallPlainForm(lua_State* L, detail::ClassTable& classes, const ClassInfo* cls, int mt, int methods, int getters) {
  luaL_checkstack(L, 8, "installing the export list");
  const int top = lua_gettop(L);
  lua_newtable(L);
  const int plain = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, getters) != 0) {
    const auto* getter = static_cast<const Member*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (getter == nullptr || !Fixed(cls, getter->name)) {
      lua_settop(L, top);
      return;
    }
    detail::PushMemberClosure(L, getter);
    cls->pushPlainSample(L);
    lua_call(L, 1, 1);
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, plain);  // plain[name] = the getter's value
  }
  lua_pushnil(L);
  while (lua_next(L, methods) != 0) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, plain);
  }
  lua_newtable(L);
  for (const char* field : {"__newindex", "__eq", "__tostring", "__name", "__metatable"}) {
    lua_getfield(L, mt, field);
    lua_setfield(L, -2, field);
  }
  lua_pushvalue(L, plain);
  lua_setfield(L, -2, "__index");
  const int general = classes.ValueMetatable(cls->typeId, cls);
  const int previous = classes.ValueMetatable(cls->typeId, cls, true);
  if (previous != general) lua_rawseti(L, LUA_REGISTRYINDEX, previous);  // installed again
  else classes.SetPlainMetatable(cls->typeId, cls, luaL_ref(L, LUA_REGISTRYINDEX));
  lua_settop(L, top);
}

void InstallClass(lua_State* L, detail::ClassTable& classes, const ClassInfo* cls) {
  int base = lua_gettop(L);
  // Instance metatable.
  lua_newtable(L);
  int mt = lua_gettop(L);
  lua_newtable(L);  // methods
  int methods = lua_gettop(L);
  SetMembers(L, classes, methods, cls, {Member::Method, Member::Event});
  lua_pushcfunction(L, &IsNull);
  lua_setfield(L, methods, "IsNull");
  lua_newtable(L);  // getters
  int getters = lua_gettop(L);
  SetMembers(L, classes, getters, cls, {Member::Getter}, true);
  lua_newtable(L);  // setters
  int setters = lua_gettop(L);
  SetMembers(L, classes, setters, cls, {Member::Setter}, true);

  lua_pushvalue(L, methods);
  lua_pushvalue(L, getters);
  lua_pushcclosure(L, &InstanceIndex, 2);
  lua_setfield(L, mt, "__index");
  lua_pushvalue(L, setters);
  lua_pushvalue(L, getters);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_pushcclosure(L, &InstanceNewIndex, 3);
  lua_setfield(L, mt, "__newindex");
  lua_pushcfunction(L, &BoxGc);
  lua_setfield(L, mt, "__gc");
  lua_pushcfunction(L, &BoxEq);
  lua_setfield(L, mt, "__eq");
  lua_pushcfunction(L, &BoxToString);
  lua_setfield(L, mt, "__tostring");
  lua_pushstring(L, cls->fullName.c_str());
  lua_setfield(L, mt, "__name");
  lua_pushliteral(L, "host object");
  lua_setfield(L, mt, "__metatable");  // scripts cannot swap the metatable of host objects
  lua_pushvalue(L, mt);
  lua_rawsetp(L, LUA_REGISTRYINDEX, cls);
  // The same without __gc, for values held inside their userdata (nothing to finalize).
  lua_newtable(L);
  for (const char* field : {"__index", "__newindex", "__eq", "__tostring", "__name", "__metatable"}) {
    lua_getfield(L, mt, field);
    lua_setfield(L, -2, field);
  }
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, detail::ValueMetatableKey(cls));
  // Also under an integer key, which pushes read faster (a reinstalled class reuses its slot).
  int slot = classes.ValueMetatable(cls->typeId, cls);
  if (slot != 0) lua_rawseti(L, LUA_REGISTRYINDEX, slot);
  else classes.SetValueMetatable(cls->typeId, cls, luaL_ref(L, LUA_REGISTRYINDEX));
  if (cls->plainValue != nullptr) InstallPlainForm(L, classes, cls, mt, methods, getters);

  // Class table.
  PushPathTable(L, cls->fullName);
  int table = lua_gettop(L);
  SetMembers(L, classes, table, cls, {Member::Static});
  lua_newtable(L);  // class metatable
  int cmt = lua_gettop(L);
  lua_newtable(L);
  int sgetters = lua_gettop(L);
  for (const auto& m : cls->members) {
    if (m->kind != Member::StaticGetter) continue;
    detail::PushMemberClosure(L, m.get());
    lua_setfield(L, sgetters, m->name.c_str());
  }
  lua_newtable(L);
  int ssetters = lua_gettop(L);
  for (const auto& m : cls->members) {
    if (m->kind != Member::StaticSetter) continue;
    detail::PushMemberClosure(L, m.get());
    lua_setfield(L, ssetters, m->name.c_str());
  }
  lua_pushvalue(L, sgetters);
  lua_pushcclosure(L, &StaticIndex, 1);
  lua_setfield(L, cmt, "__index");
  lua_pushvalue(L, ssetters);
  lua_pushvalue(L, sgetters);
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
  lua_pushcclosure(L, &StaticNewIndex, 3);
  lua_setfield(L, cmt, "__newindex");
  if (const Member* ctor = cls->Find(Member::Constructor, "__ctor")) {
    detail::PushMemberClosure(L, ctor);
  } else {
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_pushcclosure(L, &NoConstructor, 1);
  }
  lua_setfield(L, cmt, "__call");
  lua_pushvalue(L, cmt);
  lua_setmetatable(L, table);
  lua_settop(L, base);
}

void InstallEnum(lua_State* L, const detail::EnumInfo* info) {
  PushPathTable(L, info->fullName);
  for (const auto& [name, value] : info->values) {
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    lua_setfield(L, -2, name.c_str());
  }
  lua_pop(L, 1);
}

}  // namespace

namespace detail {

void RaiseEventArg(lua_State* L, const std::string&, const std::string& type) {
  RaiseAtCaller(L, "#3 need %s!", type.c_str());
}

bool EventAdds(lua_State* L, int idx, const std::string& qualified) {
  if (lua_type(L, idx) == LUA_TSTRING) {
    size_t len = 0;
    const char* op = lua_tolstring(L, idx, &len);
    if (len == 1 && op[0] == '+') return true;
    if (len == 1 && op[0] == '-') return false;
  }
  RaiseAtCaller(L, "invalid arguments to %s!", qualified.c_str());
}

}  // namespace detail

Registry::Registry() : m_storage(std::make_shared<Storage>()) {}
Registry::~Registry() = default;

void Registry::AddClass(std::unique_ptr<detail::ClassInfo> info) {
  detail::SetExportedName(info->typeId, info->fullName);
  auto& pending = m_storage->pendingExtensions;
  for (auto& e : pending)
    if (e->typeId == info->typeId) Merge(*info, *e);
  std::erase_if(pending, [&](const auto& e) { return e->typeId == info->typeId; });
  CheckPlainForm(*info);
  m_storage->classes.push_back(std::move(info));
}

void Registry::ExtendClass(std::unique_ptr<detail::ClassInfo> extension) {
  for (auto& c : m_storage->classes) {
    if (c->typeId == extension->typeId) {
      Merge(*c, *extension);
      return;
    }
  }
  m_storage->pendingExtensions.push_back(std::move(extension));
}

void Registry::Merge(detail::ClassInfo& target, detail::ClassInfo& extension) {
  for (auto& m : extension.members) {
    if (target.Find(m->kind, m->name) != nullptr)
      throw std::logic_error("an extension of " + target.fullName + " repeats its member " + m->name);
    m->owner = &target;
    m->qualified = target.fullName + "." + m->name;
    target.members.push_back(std::move(m));
  }
  extension.members.clear();
  CheckPlainForm(target);
}

void Registry::CheckPlainForm(const detail::ClassInfo& info) {
  if (info.plainValue == nullptr) return;
  for (const auto& m : info.members) {
    if (m->kind != Member::Getter) continue;
    if (std::find(info.fixedGetters.begin(), info.fixedGetters.end(), m->name) == info.fixedGetters.end())
      throw std::logic_error("the plain form of " + info.fullName + " does not name its getter " + m->name);
  }
}

void Registry::AddEnum(std::unique_ptr<detail::EnumInfo> info) {
  detail::SetExportedName(info->typeId, info->fullName);
  m_storage->enums.push_back(std::move(info));
}

std::vector<const detail::ClassInfo*> Registry::Classes() const {
  std::vector<const detail::ClassInfo*> out;
  for (const auto& e : m_storage->classes) out.push_back(e.get());
  return out;
}

std::vector<const detail::EnumInfo*> Registry::Enums() const {
  std::vector<const detail::EnumInfo*> out;
  for (const auto& e : m_storage->enums) out.push_back(e.get());
  return out;
}

std::vector<std::string> Registry::Names() const {
  std::vector<std::string> names;
  for (const auto& e : m_storage->classes) names.push_back(e->fullName);
  for (const auto& e : m_storage->enums) names.push_back(e->fullName);
  return names;
}

const detail::ClassInfo* Registry::FindClass(const std::string& fullName) const {
  for (const auto& e : m_storage->classes)
    if (e->fullName == fullName) return e.get();
  return nullptr;
}

void Registry::InstallInto(lua_State* L) const {
  luaL_checkstack(L, 16, "installing the export list");
  detail::ClassTable& table = detail::CoreOf(L)->classes;
  table.Keep(m_storage);
  // Every class first: members of a base registered later still reach the derived class.
  for (const auto& e : m_storage->classes) table.Set(e->typeId, e.get(), e->fromEngineObject != nullptr, *e->type);
  for (const auto& e : m_storage->enums) table.SetEnum(e->typeId, e.get());
  for (const auto& e : m_storage->classes) InstallClass(L, table, e.get());
  for (const auto& e : m_storage->enums) InstallEnum(L, e.get());
}

}  // namespace script
