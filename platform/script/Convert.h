// Convert<T>: how a host value crosses into Lua and back. Each trait has
//   Push(L, value)       pushes the value
//   Check(L, idx) bool   does the Lua value fit T (used to pick an overload)
//   Get(L, idx)          the value as T (after Check); may raise a Lua error
//   Name()               the type's name in error texts
//   kNoAlloc             pushing never allocates in the VM (lets calls skip a protected trampoline)
//   kOptional            the argument may be left out
// Numbers, booleans and texts become Lua values; byte arrays Lua strings; vectors and maps
// tables; variants their alternative; enumerations integers (given as integer or name); host
// classes userdata (Object.h).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <lua.hpp>

#include "platform/script/Object.h"

namespace script {

namespace detail {

struct EnumInfo {
  std::string fullName;
  int typeId = -1;  // TypeId<E>()
  std::vector<std::pair<std::string, int64_t>> values;
  const std::pair<std::string, int64_t>* FindName(std::string_view name) const {
    for (const auto& v : values)
      if (v.first == name) return &v;
    return nullptr;
  }
  // Whether v fits the smallest bit-field that holds every declared value: what an unscoped
  // enumeration can hold (flags combined from its values fit too).
  bool HoldsBits(int64_t v) const {
    int64_t lo = 0, hi = 0;
    for (const auto& entry : values) {
      lo = std::min(lo, entry.second);
      hi = std::max(hi, entry.second);
    }
    auto span = static_cast<uint64_t>(std::max(hi, lo < 0 ? ~lo : int64_t{0}));  // ~lo is -lo - 1
    uint64_t mask = 0;
    while (mask < span) mask = (mask << 1) | 1;
    if (lo < 0) return v >= -static_cast<int64_t>(mask) - 1 && v <= static_cast<int64_t>(mask);
    return v >= 0 && static_cast<uint64_t>(v) <= mask;
  }
};

// The enumeration installed for E in L's environment; null when E is not exported there.
template <class E>
const EnumInfo* EnumOf(lua_State* L) {
  return CoreOf(L)->classes.FindEnum(TypeId<E>());
}

std::string EnumTypeError(lua_State* L, int idx, const std::string& enumName);
[[noreturn]] void RaiseEnumTypeError(lua_State* L, int idx, const std::string& enumName);
[[noreturn]] void RaiseEnumNameError(lua_State* L, std::string_view name, const std::string& enumName);
// Names the script-visible class of the destroyed object at idx (cls when it is not one of ours).
[[noreturn]] void RaiseDestroyed(lua_State* L, int idx, const ClassInfo* cls);

enum class IntFit { Ok, NoInteger, OutOfRange };

// Whether the Lua number at idx is a whole number that T holds, and then its value. Floats follow
// Lua 5.3's rule (whole, and inside lua_Integer's range); a float is never cast to an integer
// type that cannot hold it, which C++ leaves undefined.
// The value at idx must be a number (callers test the type: a string would convert here).
template <class T>
IntFit FitInteger(lua_State* L, int idx, T* out) {
  // One call for integers and whole floats alike: Lua's own exact conversion refuses fractions,
  // NaN and floats outside lua_Integer's range.
  int exact = 0;
  lua_Integer i = lua_tointegerx(L, idx, &exact);
  if (exact == 0) return IntFit::NoInteger;
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) < sizeof(lua_Integer)) {
      if (i < static_cast<lua_Integer>(std::numeric_limits<T>::min()) ||
          i > static_cast<lua_Integer>(std::numeric_limits<T>::max()))
        return IntFit::OutOfRange;
    }
  } else {
    if (i < 0) return IntFit::OutOfRange;
    if constexpr (sizeof(T) < sizeof(lua_Integer)) {
      if (i > static_cast<lua_Integer>(std::numeric_limits<T>::max())) return IntFit::OutOfRange;
    }
  }
  *out = static_cast<T>(i);
  return IntFit::Ok;
}

// Lua's own texts: "number has no integer representation", "value out of range".
const char* IntFitText(IntFit fit);
[[noreturn]] void RaiseIntFit(lua_State* L, IntFit fit);
[[noreturn]] void RaiseElementError(lua_State* L, const char* container, const std::string& element);

}  // namespace detail

template <class T, class Enable = void>
struct Convert;

// A method's result that is the object it was called on (its self, at stack index 1): chained
// setters (t:SetEase(e):SetDelay(d)) hand back the same userdata instead of a new one per call.
struct ReturnSelf {};

template <>
struct Convert<ReturnSelf> {
  static constexpr bool kNoAlloc = true;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, ReturnSelf) { lua_pushvalue(L, 1); }
  static std::string Name() { return "self"; }
};

// Host classes: by value (copied into a script-owned object), by reference (the host's object).
template <class T, class Enable>
struct Convert {
  static_assert(std::is_class_v<T>, "no script::Convert for this type");
  using IsObject = void;
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const T& value) {
    // An object that hands out shared pointers to itself may come back by pointer: keep it in
    // the cache so that it stays one userdata.
    if constexpr (detail::SharedFromThis<T>) PushObjectShared(L, std::make_shared<T>(value));
    else PushObjectCopy(L, value);
  }
  static void Push(lua_State* L, T&& value) {
    if constexpr (detail::SharedFromThis<T>) PushObjectShared(L, std::make_shared<T>(std::move(value)));
    else PushObjectCopy(L, std::move(value));
  }
  static bool Check(lua_State* L, int idx) { return IsObjectOf<T>(L, idx); }
  static T& Get(lua_State* L, int idx) {
    T* p = ToObject<T>(L, idx);
    if (p == nullptr) detail::RaiseDestroyed(L, idx, detail::RequireClass<T>(L));
    return *p;
  }
  static std::string Name() { return detail::ExportedName(detail::TypeId<T>(), "object"); }
};

template <class T>
struct Convert<T*, void> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, T* p) { PushObjectPointer(L, p); }
  static bool Check(lua_State* L, int idx) { return lua_isnil(L, idx) || IsObjectOf<T>(L, idx); }
  // Destroyed objects come through as null, as they are null to scripts.
  static T* Get(lua_State* L, int idx) { return ToObject<T>(L, idx); }
  static std::string Name() { return Convert<std::remove_const_t<T>>::Name(); }
};

template <class T>
struct Convert<std::shared_ptr<T>, void> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, std::shared_ptr<T> p) { PushObjectShared(L, std::move(p)); }
  static bool Check(lua_State* L, int idx) { return lua_isnil(L, idx) || IsObjectOf<T>(L, idx); }
  static std::shared_ptr<T> Get(lua_State* L, int idx) {
    T* p = ToObject<T>(L, idx);
    if (p == nullptr) return nullptr;
    std::shared_ptr<void> owner = detail::ToBox(L, idx)->Shared();
    if (!owner) return nullptr;
    return std::shared_ptr<T>(owner, p);
  }
  static std::string Name() { return Convert<std::remove_const_t<T>>::Name(); }
};

// A host object lent to a script for the length of one call (an event's data): scripts reach
// the host's own object, and once the lender lets go (the shared owner below dies) the script's
// userdata is null, so a kept reference never dangles.
template <class T>
struct Borrowed {
  std::shared_ptr<T> lease;  // non-owning alias whose control block the lender holds
};

// Lends object for the scope of the returned lease.
template <class T>
std::shared_ptr<T> Lend(T& object) {
  return std::shared_ptr<T>(std::make_shared<char>(), &object);
}

template <class T>
struct Convert<Borrowed<T>, void> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const Borrowed<T>& b) {
    if (!b.lease) {
      lua_pushnil(L);
      return;
    }
    const detail::ClassInfo* cls = detail::RequireClass<T>(L);
    T* p = b.lease.get();
    detail::PushBox<detail::WeakBox<T>>(L, cls, p, std::weak_ptr<T>(b.lease), p);
  }
  static std::string Name() { return Convert<T>::Name(); }
};

template <>
struct Convert<bool> {
  static constexpr bool kNoAlloc = true;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
  static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN; }
  static bool Get(lua_State* L, int idx) { return lua_toboolean(L, idx) != 0; }
  static std::string Name() { return "bool"; }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr bool kNoAlloc = true;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  // A fraction, NaN, infinity or a value T cannot hold does not fit (and picks no overload).
  static bool Check(lua_State* L, int idx) {
    T v;
    return lua_type(L, idx) == LUA_TNUMBER && detail::FitInteger<T>(L, idx, &v) == detail::IntFit::Ok;
  }
  static T Get(lua_State* L, int idx) {
    T v{};
    detail::IntFit fit = detail::FitInteger<T>(L, idx, &v);
    if (fit != detail::IntFit::Ok) detail::RaiseIntFit(L, fit);
    return v;
  }
  // Check and Get in one pass (a call's fused argument read): false when it does not fit.
  static bool TryGet(lua_State* L, int idx, T* out) {
    return lua_type(L, idx) == LUA_TNUMBER && detail::FitInteger<T>(L, idx, out) == detail::IntFit::Ok;
  }
  static bool Reason(lua_State* L, int idx, std::string* out) {
    T v;
    if (lua_type(L, idx) != LUA_TNUMBER) return false;
    *out = detail::IntFitText(detail::FitInteger<T>(L, idx, &v));
    return true;
  }
  static std::string Name() { return sizeof(T) > 4 ? "long" : "int"; }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr bool kNoAlloc = true;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
  static T Get(lua_State* L, int idx) {
    lua_Number d = lua_tonumber(L, idx);
    if constexpr (sizeof(T) < sizeof(lua_Number)) {
      // Narrowing beyond float's range is undefined in C++; IEEE arithmetic gives infinity.
      constexpr auto kMax = static_cast<lua_Number>(std::numeric_limits<T>::max());
      if (d > kMax) return std::numeric_limits<T>::infinity();
      if (d < -kMax) return -std::numeric_limits<T>::infinity();
    }
    return static_cast<T>(d);
  }
  static std::string Name() { return sizeof(T) > 4 ? "double" : "float"; }
};

template <class E>
struct Convert<E, std::enable_if_t<std::is_enum_v<E>>> {
  using U = std::underlying_type_t<E>;
  // A scoped enumeration holds any value of its underlying type; an unscoped one only those of
  // the bit-field of its values (HoldsBits). Other numbers are refused, never cast.
  static constexpr bool kScoped = !std::is_convertible_v<E, U>;
  static detail::IntFit FitNumber(lua_State* L, int idx, U* v) {
    detail::IntFit fit = detail::FitInteger<U>(L, idx, v);
    if constexpr (!kScoped) {
      const detail::EnumInfo* info = detail::EnumOf<E>(L);
      if (fit == detail::IntFit::Ok && info != nullptr && !info->HoldsBits(static_cast<int64_t>(*v)))
        return detail::IntFit::OutOfRange;
    }
    return fit;
  }

  static constexpr bool kNoAlloc = true;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, E v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static bool Check(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    U v;
    if (t == LUA_TNUMBER) return FitNumber(L, idx, &v) == detail::IntFit::Ok;
    if (t != LUA_TSTRING) return false;
    const detail::EnumInfo* info = detail::EnumOf<E>(L);
    return info == nullptr || info->FindName(lua_tostring(L, idx)) != nullptr;
  }
  // Check and Get in one pass for numbers (a call's fused argument read); names take both.
  static bool TryGet(lua_State* L, int idx, E* out) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
      U v{};
      if (FitNumber(L, idx, &v) != detail::IntFit::Ok) return false;
      *out = static_cast<E>(v);
      return true;
    }
    if (!Check(L, idx)) return false;
    *out = Get(L, idx);
    return true;
  }
  static E Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TNUMBER) {
      U v{};
      detail::IntFit fit = FitNumber(L, idx, &v);
      if (fit != detail::IntFit::Ok) detail::RaiseIntFit(L, fit);
      return static_cast<E>(v);
    }
    if (t != LUA_TSTRING) detail::RaiseEnumTypeError(L, idx, Name());
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    const detail::EnumInfo* info = detail::EnumOf<E>(L);
    const auto* entry = info != nullptr ? info->FindName(std::string_view(s, len)) : nullptr;
    if (entry == nullptr) detail::RaiseEnumNameError(L, std::string_view(s, len), Name());
    return static_cast<E>(entry->second);
  }
  static bool Mismatch(lua_State* L, int idx, std::string* out) {
    int t = lua_type(L, idx);
    if (t == LUA_TNUMBER) return false;  // Reason says why
    if (t == LUA_TSTRING) *out = "invalid name '" + std::string(lua_tostring(L, idx)) + "' for " + Name();
    else *out = detail::EnumTypeError(L, idx, Name());
    return true;
  }
  static bool Reason(lua_State* L, int idx, std::string* out) {
    U v;
    if (lua_type(L, idx) != LUA_TNUMBER) return false;
    *out = detail::IntFitText(FitNumber(L, idx, &v));
    return true;
  }
  static std::string Name() { return detail::ExportedName(detail::TypeId<E>(), "enum"); }
};

template <>
struct Convert<std::string> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
  static std::string Get(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    return std::string(s, len);
  }
  static std::string Name() { return "string"; }
};

// Valid while the Lua value stays on the stack (the whole call, for arguments).
template <>
struct Convert<std::string_view> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
  static std::string_view Get(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    return std::string_view(s, len);
  }
  static std::string Name() { return "string"; }
};

template <>
struct Convert<const char*> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const char* v) {
    if (v == nullptr) lua_pushnil(L);
    else lua_pushstring(L, v);
  }
  static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
  static const char* Get(lua_State* L, int idx) { return lua_tostring(L, idx); }
  static std::string Name() { return "string"; }
};

// Byte arrays are Lua strings.
template <>
struct Convert<std::vector<uint8_t>> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const std::vector<uint8_t>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING || lua_isnil(L, idx); }
  static std::vector<uint8_t> Get(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    if (s == nullptr) return {};
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + len);
  }
  static std::string Name() { return "byte[]"; }
};

// Blobs (std::byte arrays) are Lua strings too.
template <>
struct Convert<std::vector<std::byte>> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const std::vector<std::byte>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
  static std::vector<std::byte> Get(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    if (s == nullptr) return {};
    const auto* b = reinterpret_cast<const std::byte*>(s);
    return std::vector<std::byte>(b, b + len);
  }
  static std::string Name() { return "byte[]"; }
};

template <class T>
struct Convert<std::optional<T>, void> {
  static constexpr bool kNoAlloc = Convert<T>::kNoAlloc;
  static constexpr bool kOptional = true;
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v) Convert<T>::Push(L, *v);
    else lua_pushnil(L);
  }
  static bool Check(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Convert<T>::Check(L, idx); }
  static std::optional<T> Get(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return std::nullopt;
    return Convert<T>::Get(L, idx);
  }
  static std::string Name() { return Convert<T>::Name(); }
};

template <class T>
struct Convert<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t> && !std::is_same_v<T, std::byte>>> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const std::vector<T>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
      Convert<T>::Push(L, v[i]);
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
  }
  static bool Check(lua_State* L, int idx) { return lua_istable(L, idx); }
  static std::vector<T> Get(lua_State* L, int idx) {
    idx = lua_absindex(L, idx);
    std::vector<T> out;
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, idx));
    out.reserve(static_cast<size_t>(n));
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, i);
      if (!Convert<T>::Check(L, -1)) detail::RaiseElementError(L, "array", Convert<T>::Name());
      out.push_back(Convert<T>::Get(L, -1));
      lua_pop(L, 1);
    }
    return out;
  }
  static std::string Name() { return Convert<T>::Name() + "[]"; }
};

template <class Map>
struct MapConvert {
  using V = typename Map::mapped_type;
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const Map& m) {
    lua_createtable(L, 0, static_cast<int>(m.size()));
    for (const auto& [k, v] : m) {
      lua_pushlstring(L, k.data(), k.size());
      Convert<V>::Push(L, v);
      lua_rawset(L, -3);
    }
  }
  static bool Check(lua_State* L, int idx) { return lua_istable(L, idx); }
  static Map Get(lua_State* L, int idx) {
    idx = lua_absindex(L, idx);
    Map out;
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
      // Only string keys: lua_tolstring on a number key would confuse lua_next.
      if (lua_type(L, -2) != LUA_TSTRING || !Convert<V>::Check(L, -1)) {
        detail::RaiseElementError(L, "map", "string -> " + Convert<V>::Name());
      }
      size_t len = 0;
      const char* k = lua_tolstring(L, -2, &len);
      out.emplace(std::string(k, len), Convert<V>::Get(L, -1));
      lua_pop(L, 1);
    }
    return out;
  }
  static std::string Name() { return "Dictionary<string, " + Convert<V>::Name() + ">"; }
};

template <class V>
struct Convert<std::map<std::string, V>, void> : MapConvert<std::map<std::string, V>> {};
template <class V>
struct Convert<std::map<std::string, V, std::less<>>, void> : MapConvert<std::map<std::string, V, std::less<>>> {};
template <class V>
struct Convert<std::unordered_map<std::string, V>, void> : MapConvert<std::unordered_map<std::string, V>> {};

// std::variant<...>: the held alternative is pushed (std::monostate as nil). From Lua, nil is
// std::monostate (when it is an alternative); a number goes to an integer alternative when it
// is a whole number that fits one, else to a floating one; anything else to the first
// alternative whose Check accepts it.
template <class... T>
struct Convert<std::variant<T...>, void> {
  using V = std::variant<T...>;
  static constexpr bool kHasNil = (std::is_same_v<T, std::monostate> || ...);
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = kHasNil;

  static void Push(lua_State* L, const V& v) {
    std::visit(
        [L](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, std::monostate>) lua_pushnil(L);
          else Convert<X>::Push(L, x);
        },
        v);
  }
  static bool Check(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return kHasNil;
    return Pick(L, idx) < sizeof...(T);
  }
  static V Get(lua_State* L, int idx) {
    if constexpr (kHasNil) {
      if (lua_isnoneornil(L, idx)) return V(std::monostate{});
    }
    size_t i = Pick(L, idx);
    if (i >= sizeof...(T)) detail::RaiseElementError(L, "variant", Name());
    return Getters(std::index_sequence_for<T...>{})[i](L, idx);
  }
  static std::string Name() { return "object"; }

 private:
  enum Pass { Integers, Floats, Any };
  template <class A>
  static constexpr bool kInteger = std::is_integral_v<A> && !std::is_same_v<A, bool>;

  template <class A>
  static bool Fits(lua_State* L, int idx, Pass pass) {
    if constexpr (std::is_same_v<A, std::monostate>) {
      return false;
    } else {
      if (pass == Integers && !kInteger<A>) return false;
      if (pass == Floats && !std::is_floating_point_v<A>) return false;
      return Convert<A>::Check(L, idx);
    }
  }
  static size_t First(lua_State* L, int idx, Pass pass) {
    size_t found = sizeof...(T);
    size_t i = 0;
    ((found == sizeof...(T) && Fits<T>(L, idx, pass) ? (found = i) : 0, ++i), ...);
    return found;
  }
  static size_t Pick(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
      bool whole = lua_isinteger(L, idx) != 0;
      size_t i = First(L, idx, whole ? Integers : Floats);
      if (i < sizeof...(T)) return i;
      i = First(L, idx, whole ? Floats : Integers);
      if (i < sizeof...(T)) return i;
    }
    return First(L, idx, Any);
  }

  using Getter = V (*)(lua_State*, int);
  template <size_t I>
  static V GetAlternative(lua_State* L, int idx) {
    using A = std::variant_alternative_t<I, V>;
    if constexpr (std::is_same_v<A, std::monostate>) return V(std::in_place_index<I>);
    else return V(std::in_place_index<I>, Convert<A>::Get(L, idx));
  }
  template <size_t... I>
  static const std::array<Getter, sizeof...(T)>& Getters(std::index_sequence<I...>) {
    static constexpr std::array<Getter, sizeof...(T)> getters{&GetAlternative<I>...};
    return getters;
  }
};

// The trait an argument or result of type A goes through (references to host classes keep
// their reference; everything else is converted by value).
template <class A>
using ConvertOf = Convert<std::remove_cv_t<std::remove_reference_t<A>>>;

template <class T>
concept ObjectConverted = requires { typename Convert<std::remove_cvref_t<T>>::IsObject; };

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

// Pushes a function's result (R as the function declares it): a reference to a host object as
// that object, a tuple as several results. Returns the number of values pushed.
template <class R>
int PushResult(lua_State* L, R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (IsTuple<D>::value) {
    return std::apply([L](auto&&... v) { (PushResult<decltype(v)>(L, std::forward<decltype(v)>(v)), ...); return 0; },
                      std::forward<R>(r)),
           static_cast<int>(std::tuple_size_v<D>);
  } else if constexpr (std::is_lvalue_reference_v<R> && ObjectConverted<D>) {
    PushObjectPointer(L, &r);
    return 1;
  } else {
    ConvertOf<R>::Push(L, std::forward<R>(r));
    return 1;
  }
}

}  // namespace script
