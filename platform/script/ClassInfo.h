// The run-time description of one exported host class: its members as overload sets, its base
// classes, and the C entry that Lua calls for every member. Built by ClassBinding, read by
// Registry::Install and by the member thunks; immutable once an environment has it.
#pragma once

#include <exception>
#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

#include <lua.hpp>

#include "platform/script/SetterCache.h"

namespace engine {
class Object;
}

namespace script::detail {

struct ClassInfo;
class BoxBase;

struct MatchResult {
  enum Kind { Ok, Arity, Arg } kind = Ok;
  int index = 0;  // the stack index of the first argument that did not fit
};

// One signature of a member. first: the stack index of the first declared parameter.
class Overload {
 public:
  virtual ~Overload() = default;
  virtual MatchResult Match(lua_State* L, int first) const = 0;
  // Converts, calls the host function, pushes its results; returns how many.
  virtual int Invoke(lua_State* L, int first) const = 0;
  // Match and Invoke in one pass over the arguments: -1 (nothing done) when they do not fit.
  // Signatures of plain numbers and host objects read each argument once here.
  // A fused overload does not raise for a destroyed object among arguments that all fit: it
  // returns -1 with *destroyedAt set to its stack index, and the member says which call failed.
  virtual int TryInvoke(lua_State* L, int first, int* destroyedAt) const {
    *destroyedAt = 0;
    return Match(L, first).kind == MatchResult::Ok ? Invoke(L, first) : -1;
  }
  virtual bool IsFused() const { return false; }
  // A property write: a fused signature (object, value) with the object's box already read
  // (self, the userdata at 1) and the value at stack index value. -2 when the signature is not
  // one; otherwise as TryInvoke (a destroyed self reports index 1).
  virtual int TrySet(lua_State*, BoxBase*, int, int* destroyedAt) const {
    *destroyedAt = 0;
    return -2;
  }
  // The same write in one step for objects whose box has class cls, or null: nothing to report
  // (any mismatch or destroyed object returns false, and the write takes the path above).
  virtual FastSetFn FastSetter(const ClassInfo*) const { return nullptr; }
  // A more precise text than "invalid arguments to ..." for a mismatch at index: a full text
  // (an enumeration's), or with *reason set only the reason (numbers: "value out of range"),
  // which the member puts in Lua's "bad argument #n to 'X.Y' (reason)".
  virtual bool ArgMessage(lua_State* L, int first, int index, std::string* out, bool* reason) const;
  // For the API reference: parameter type names as error texts spell them ("?" after one that
  // may be left out; methods list the object first), the result's ("" for none), and whether
  // this is an event's "+"/"-" entry.
  virtual std::vector<std::string> ParamTypes() const { return {}; }
  virtual std::string ResultType() const { return {}; }
  virtual bool IsEvent() const { return false; }
};

struct Member {
 public:
  enum Kind { Static, Method, Getter, Setter, StaticGetter, StaticSetter, Constructor, Event };
  Kind kind = Static;
  std::string name;
  std::string qualified;  // "NetLib.RemotingCall.Send": the text of "invalid arguments to ...!"
  const ClassInfo* owner = nullptr;
  std::vector<std::unique_ptr<Overload>> overloads;
  // Getter: the value is built once per object and kept in the userdata's user value, so every
  // read gives the same Lua value; the setter of the same name drops it.
  bool cached = false;

  // First declared parameter: after self for methods and setters, after the class table for
  // constructors (the __call receiver).
  int First() const;
  // Resolves the overload by the Lua argument types and calls it; raises the fixed error texts.
  int Dispatch(lua_State* L) const;
  // One fused overload and nothing cached: its closure calls DispatchFused, Dispatch's path for
  // that case without its general tests.
  bool IsFusedOnly() const;
  int DispatchFused(lua_State* L) const;
  // A setter called from __newindex with (object, key, value) as they came and self the box
  // of the object (null when it is not one of ours): a single fused overload reads them in
  // place; anything else (or any error) takes Dispatch's path.
  void SetProperty(lua_State* L, BoxBase* self) const;
  // SetProperty's first try through single, one of this setter's signatures, with self non-null:
  // true when the write ran; false (nothing done) leaves it to SetProperty, which says why.
  // Inline: the hot path of every property write.
  bool TrySetWith(lua_State* L, BoxBase* self, const Overload* single) const;

 private:
  [[noreturn]] void RaiseMismatch(lua_State* L, int first) const;
  // No overload ran: the destroyed self or argument, else the mismatch.
  [[noreturn]] void RaiseRefusal(lua_State* L, int first, int destroyedAt) const;
  // For members called on an object: raises when the object at 1 is destroyed (the script's
  // class and this member in the text).
  void CheckSelf(lua_State* L) const;
  bool TakesSelf() const { return kind == Method || kind == Getter || kind == Setter || kind == Event; }
  // After a cached getter pushed its value (kept) or a cached setter ran (dropped).
  void KeepCached(lua_State* L, int results) const;
};

inline bool Member::TrySetWith(lua_State* L, BoxBase* self, const Overload* single) const {
  int destroyedAt = 0;
  int results = -2;
  bool failed = false;
  try {
    results = single->TrySet(L, self, 3, &destroyedAt);
  } catch (const std::exception& e) {
    // Host exceptions become Lua errors here; Lua's own errors are not std::exceptions.
    lua_pushfstring(L, "%s: %s", qualified.c_str(), e.what());
    failed = true;
  }
  if (failed) lua_error(L);
  if (results < 0) return false;
  if (cached) KeepCached(L, results);  // self is a box: a full userdata with a user value
  return true;
}

struct BaseLink {
  int typeId;  // looked up in the environment's class table: the base may be registered later
  void* (*upcast)(void*);
};

class ClassTable;

struct ClassInfo {
  std::string fullName;  // "SQLiteHelper.SQLiteDatabase"
  const std::type_info* type = nullptr;
  int typeId = -1;  // TypeId<T>()
  // Set for engine objects: the Object* as a pointer of this class (dynamic_cast).
  void* (*fromEngineObject)(engine::Object*) = nullptr;
  std::vector<std::unique_ptr<Member>> members;
  std::vector<BaseLink> bases;
  // The plain form of a value class (ClassBinding::PlainWhen): values copied into their userdata
  // for which plainValue holds take a metatable whose __index is a table, the methods with the
  // value of each getter, read once from a default-made value at install. Every getter must be
  // named in fixedGetters: it gives that same value for every value plainValue accepts.
  bool (*plainValue)(const void* value) = nullptr;
  void (*pushPlainSample)(lua_State* L) = nullptr;
  std::vector<std::string> fixedGetters;

  Member* Find(Member::Kind kind, const std::string& name) const;
  Member& Get(Member::Kind kind, const std::string& name);  // finds or adds
  bool HasConstructor() const { return Find(Member::Constructor, "__ctor") != nullptr; }
};

// Raises fmt (lua_pushfstring's format) at the position of the nearest Lua caller, skipping the
// bridge's own C frames (a property goes through __index): "main.lua:12: ...".
[[noreturn]] void RaiseAtCaller(lua_State* L, const char* fmt, ...);

// Pushes the C closure that dispatches to member.
void PushMemberClosure(lua_State* L, const Member* member);

// p (an object of class from) as a pointer to class to, or null when to is not from or a base.
// Bases resolve through the class table of the environment at hand.
void* Upcast(const ClassTable& table, const ClassInfo* from, const ClassInfo* to, void* p);
bool DerivesFrom(const ClassTable& table, const ClassInfo* from, const ClassInfo* to);
// The class a base link names in table; null when that base is not installed there.
const ClassInfo* BaseOf(const ClassTable& table, const BaseLink& link);

}  // namespace script::detail
