// Host-held handles on Lua values, kept in the environment's registry: fetched once, used many
// times. A handle keeps its value alive for Lua's collector; dropping the last copy frees the
// registry slot at once on the main thread, or at the next housekeeping step when dropped on
// another thread. Handles outlive their environment safely: they then hold nothing.
// Calls and field access run only on the main thread; elsewhere they are refused and logged.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <lua.hpp>

#include "platform/script/Convert.h"
#include "platform/script/EnvCore.h"
#include "platform/script/Protected.h"
#include "platform/script/ThreadCheck.h"

namespace script {

namespace detail {

struct RefSlot {
  std::shared_ptr<EnvCore> core;
  int ref = LUA_NOREF;
  const void* identity = nullptr;  // lua_topointer of the value: equal handles, equal values
  int type = LUA_TNIL;
  RefSlot(std::shared_ptr<EnvCore> c, int r, const void* id, int t) : core(std::move(c)), ref(r), identity(id), type(t) {}
  ~RefSlot() { core->ReleaseRef(ref); }
  RefSlot(const RefSlot&) = delete;
  RefSlot& operator=(const RefSlot&) = delete;
};

}  // namespace detail

class LuaRef {
 public:
  LuaRef() = default;

  // A handle on the value at idx of L (any coroutine of the environment); nil gives an empty
  // handle. Allocates in the VM, so call it where a Lua error is caught (inside a C function
  // called by Lua, or inside Protect).
  static LuaRef FromStack(lua_State* L, int idx);

  // Holds a value and its environment is still open.
  bool Valid() const { return m_slot && m_slot->core->L != nullptr; }
  explicit operator bool() const { return Valid(); }
  int Type() const { return m_slot ? m_slot->type : LUA_TNIL; }

  // Pushes the value, or nil when empty, closed, or L belongs to another environment.
  void Push(lua_State* L) const;
  // Same value (raw identity) in the same environment.
  bool operator==(const LuaRef& other) const;
  const void* Identity() const { return m_slot ? m_slot->identity : nullptr; }
  void Reset() { m_slot.reset(); }

  // Reports error as an error of this handle's environment (log, count, error hook), for callers
  // of TryCall that decide to; logs it plainly when the environment is gone.
  void Report(const LuaError& error) const;

 protected:
  // The main state when called on the main thread of an open environment; otherwise logs why
  // (refused off-thread, closed) and returns null. status tells which.
  lua_State* Enter(const char* what, CallStatus* status) const;
  // As Enter, for calls made from inside a call from Lua: the state of the innermost C entry
  // (the coroutine that called the host), else the main state. Says why it refuses in report.
  lua_State* EnterCurrent(const char* what, CallReport* report) const;
  // The per-frame path: the main state when everything is in order, else null (then Enter
  // says why).
  lua_State* EnterFast() const {
    if (!m_slot) return nullptr;
    const detail::EnvCore& core = *m_slot->core;
    return core.L != nullptr && core.OnMainThread() ? core.L : nullptr;
  }

  std::shared_ptr<detail::RefSlot> m_slot;
};

class LuaFunction : public LuaRef {
 public:
  LuaFunction() = default;
  explicit LuaFunction(LuaRef ref) : LuaRef(std::move(ref)) {}

  // Calls with host values, discarding results. Errors are reported to the log (message and
  // traceback) and returned as Error. Arguments that need no VM allocation (numbers, bools,
  // handles) take a direct lua_pcall; others go through a protected trampoline.
  template <class... A>
  CallStatus Call(const A&... args) const {
    CallStatus status = CallStatus::Ok;
    lua_State* L = EnterFast();
    if (L == nullptr) L = Enter("LuaFunction::Call", &status);
    if (L == nullptr) return status;
    constexpr int n = static_cast<int>(sizeof...(A));
    if constexpr ((ConvertOf<A>::kNoAlloc && ...)) {
      const detail::EnvCore& core = *m_slot->core;
      int handler = 1;
      int base = -1;
      // At top level the environment keeps the message handler at index 1 of the main thread
      // and the base frame guarantees LUA_MINSTACK free slots (host code keeps that stack
      // balanced, see README); nested, or for long argument lists, ask for room and push it.
      if (core.cDepth != 0 || !core.handlerAtBase || n + 1 > LUA_MINSTACK / 2) {
        base = lua_gettop(L);
        if (!lua_checkstack(L, n + 2)) return CallStatus::Error;
        lua_pushcfunction(L, detail::MessageHandler);
        handler = base + 1;
      }
      if (core.cDepth == 0) m_slot->core->ArmDeadline();
      lua_rawgeti(L, LUA_REGISTRYINDEX, m_slot->ref);
      (ConvertOf<A>::Push(L, args), ...);
      int rc = lua_pcall(L, n, 0, handler);
      if (rc != LUA_OK) status = detail::HandleFailure(L, rc);
      if (base >= 0) lua_settop(L, base);  // else the call left the stack as it found it
      return status;
    } else {
      int ref = m_slot->ref;
      return ProtectReported(L, [&](lua_State* S) {
        luaL_checkstack(S, n + 1, "too many arguments");
        lua_rawgeti(S, LUA_REGISTRYINDEX, ref);
        (ConvertOf<A>::Push(S, args), ...);
        lua_call(S, n, 0);
      });
    }
  }

  // Calls and converts the first result; nothing on error or when the result does not fit R.
  template <class R, class... A>
  std::optional<R> Invoke(const A&... args) const {
    CallStatus status = CallStatus::Ok;
    lua_State* L = Enter("LuaFunction::Invoke", &status);
    if (L == nullptr) return std::nullopt;
    constexpr int n = static_cast<int>(sizeof...(A));
    int ref = m_slot->ref;
    std::optional<R> result;
    ProtectReported(L, [&](lua_State* S) {
      luaL_checkstack(S, n + 1, "too many arguments");
      lua_rawgeti(S, LUA_REGISTRYINDEX, ref);
      (ConvertOf<A>::Push(S, args), ...);
      lua_call(S, n, 1);
      if (!lua_isnil(S, -1) && ConvertOf<R>::Check(S, -1)) result = ConvertOf<R>::Get(S, -1);
    });
    return result;
  }

  // "Call and tell me whether it raised": calls in protected mode and returns what happened
  // instead of logging it: the status, the error's text and traceback, whether the function
  // tried to yield across this call, and (TryInvoke) the first result when it fits R. Called
  // from inside a host function that Lua called, it runs on that caller's coroutine.
  template <class... A>
  CallReport TryCall(const A&... args) const {
    return TryInvoke<void>(args...);
  }
  template <class R, class... A>
  CallResult<R> TryInvoke(const A&... args) const {
    CallResult<R> result;
    lua_State* L = EnterCurrent("LuaFunction::TryInvoke", &result);
    if (L == nullptr) return result;
    constexpr int n = static_cast<int>(sizeof...(A));
    int ref = m_slot->ref;
    result.status = Protect(
        L,
        [&](lua_State* S) {
          luaL_checkstack(S, n + 1, "too many arguments");
          lua_rawgeti(S, LUA_REGISTRYINDEX, ref);
          (ConvertOf<A>::Push(S, args), ...);
          if constexpr (std::is_void_v<R>) {
            lua_call(S, n, 0);
          } else {
            lua_call(S, n, 1);
            if (!lua_isnil(S, -1) && ConvertOf<R>::Check(S, -1)) result.value = ConvertOf<R>::Get(S, -1);
          }
        },
        &result.error);
    result.yielded = result.status == CallStatus::Error && detail::IsYieldAcrossError(result.error.message);
    return result;
  }
};

class LuaTable : public LuaRef {
 public:
  LuaTable() = default;
  explicit LuaTable(LuaRef ref) : LuaRef(std::move(ref)) {}

  // t[key] with metamethods (a class table's __index counts); nothing when absent, when it does
  // not fit T, or on error (reported).
  template <class T>
  std::optional<T> Get(std::string_view key) const {
    std::optional<T> result;
    Access("LuaTable::Get", [&](lua_State* S) {
      lua_pushlstring(S, key.data(), key.size());
      lua_gettable(S, -2);
      if (!lua_isnil(S, -1) && ConvertOf<T>::Check(S, -1)) result = ConvertOf<T>::Get(S, -1);
    });
    return result;
  }
  // The function under key, or an empty handle.
  LuaFunction GetFunction(std::string_view key) const;

  // t[key] = value, with metamethods. False on error (reported).
  template <class T>
  bool Set(std::string_view key, const T& value) const {
    return Access("LuaTable::Set", [&](lua_State* S) {
      lua_pushlstring(S, key.data(), key.size());
      ConvertOf<T>::Push(S, value);
      lua_settable(S, -3);
    });
  }
  bool SetNil(std::string_view key) const;

 private:
  // Pushes the table, runs body in protected mode; the table is at -1 when body starts.
  template <class F>
  bool Access(const char* what, F&& body) const {
    CallStatus status = CallStatus::Ok;
    lua_State* L = Enter(what, &status);
    if (L == nullptr) return false;
    int ref = m_slot->ref;
    return ProtectReported(L, [&](lua_State* S) {
             lua_rawgeti(S, LUA_REGISTRYINDEX, ref);
             body(S);
           }) == CallStatus::Ok;
  }
};

template <class H>
struct RefConvert {
  static constexpr bool kNoAlloc = true;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const H& h) { h.Push(L); }
  static H Get(lua_State* L, int idx) { return H(LuaRef::FromStack(L, idx)); }
};

template <>
struct Convert<LuaRef> : RefConvert<LuaRef> {
  static bool Check(lua_State*, int) { return true; }
  static LuaRef Get(lua_State* L, int idx) { return LuaRef::FromStack(L, idx); }
  static std::string Name() { return "object"; }
};
template <>
struct Convert<LuaFunction> : RefConvert<LuaFunction> {
  static bool Check(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || lua_isfunction(L, idx); }
  static std::string Name() { return "function"; }
};
template <>
struct Convert<Truthy> {
  static constexpr bool kNoAlloc = true;
  static constexpr bool kOptional = true;
  static void Push(lua_State* L, Truthy t) { lua_pushboolean(L, t.value ? 1 : 0); }
  static bool Check(lua_State*, int) { return true; }
  static Truthy Get(lua_State* L, int idx) { return {lua_toboolean(L, idx) != 0}; }
  static std::string Name() { return "object"; }
};
template <>
struct Convert<LuaTable> : RefConvert<LuaTable> {
  static bool Check(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || lua_istable(L, idx); }
  static std::string Name() { return "table"; }
};

namespace detail {

// Pushes a C closure that runs fn (a host function object owned by Lua's collector).
void PushHostFunction(lua_State* L, std::function<int(lua_State*)> fn);

template <class... A>
std::string ActionName() {
  std::string name = "Action";
  if constexpr (sizeof...(A) > 0) {
    name += '<';
    bool first = true;
    ((name += (first ? "" : ", "), name += ConvertOf<A>::Name(), first = false), ...);
    name += '>';
  }
  return name;
}

}  // namespace detail

// Host callbacks from Lua functions (and back). A callback built from a Lua function may be
// stored and run later, but only on the main thread: elsewhere the call is refused and logged.
template <class R, class... A>
struct Convert<std::function<R(A...)>, void> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const std::function<R(A...)>& fn) {
    if (!fn) {
      lua_pushnil(L);
      return;
    }
    detail::PushHostFunction(L, [fn](lua_State* S) -> int {
      return CallWith(S, fn, std::index_sequence_for<A...>{});
    });
  }
  static bool Check(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || lua_isfunction(L, idx); }
  static std::function<R(A...)> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    LuaFunction f(LuaRef::FromStack(L, idx));
    if constexpr (std::is_void_v<R>) {
      return [f](A... args) { f.Call(args...); };
    } else {
      return [f](A... args) -> R { return f.template Invoke<std::remove_cvref_t<R>>(args...).value_or(R{}); };
    }
  }
  static std::string Name() {
    if constexpr (std::is_void_v<R>) return detail::ActionName<A...>();
    else return "Func<" + detail::ActionName<A...>() + ", " + ConvertOf<R>::Name() + ">";
  }

 private:
  template <size_t... I>
  static int CallWith(lua_State* S, const std::function<R(A...)>& fn, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      fn(ConvertOf<A>::Get(S, static_cast<int>(I) + 1)...);
      return 0;
    } else {
      return PushResult<R>(S, fn(ConvertOf<A>::Get(S, static_cast<int>(I) + 1)...));
    }
  }
};

}  // namespace script
