// Host objects as Lua userdata. Each userdata holds a box: a strong owner (shared_ptr, for
// objects that scripts co-own), a weak handle (weak_ptr or an engine Ref, for objects the host
// owns) or an unowned pointer (for objects that outlive every environment). A box whose object
// is gone resolves to null: scripts see it as null (IsNull) and its members raise an error.
// The same live object pushed twice gives the same userdata, so == and table keys work.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>

#include <lua.hpp>

#include "platform/engine/Ref.h"
#include "platform/script/ClassInfo.h"
#include "platform/script/ClassTable.h"
#include "platform/script/EnvCore.h"

namespace script {

namespace detail {

// The class installed for T in L's environment; null when T is not exported there.
template <class T>
[[gnu::always_inline]] inline const ClassInfo* ClassOf(lua_State* L) {
  return CoreOf(L)->classes.Find(TypeId<std::remove_const_t<T>>());
}

class BoxBase {
 public:
  virtual ~BoxBase() = default;
  // The object as a pointer of class cls, or null once it has gone.
  virtual void* Get() const = 0;
  // A shared owner when the object is shared-owned and alive (aliasing the cls pointer).
  virtual std::shared_ptr<void> Shared() const { return {}; }
  // The key of the one-userdata-per-object cache (null once gone).
  virtual void* Identity() const { return Get(); }

  const ClassInfo* cls = nullptr;
  // An EngineRefBox: Resolve() reads it without a virtual call.
  bool engineRef = false;
};

template <class T>
class SharedBox final : public BoxBase {
 public:
  explicit SharedBox(std::shared_ptr<T> p) : m_ptr(std::move(p)) {}
  void* Get() const override { return const_cast<std::remove_const_t<T>*>(m_ptr.get()); }
  std::shared_ptr<void> Shared() const override { return std::const_pointer_cast<std::remove_const_t<T>>(m_ptr); }

 private:
  std::shared_ptr<T> m_ptr;
};

template <class T>
class WeakBox final : public BoxBase {
 public:
  WeakBox(std::weak_ptr<T> weak, T* raw) : m_weak(std::move(weak)), m_raw(raw) {}
  void* Get() const override { return m_weak.expired() ? nullptr : m_raw; }
  std::shared_ptr<void> Shared() const override { return m_weak.lock(); }

 private:
  std::weak_ptr<T> m_weak;
  T* m_raw;
};

// A plain value copied out of the host (a vector, a tween handle), held inside the userdata:
// no heap block and, with a metatable without __gc, nothing for the collector to finalize.
// It has no shared owner, so a host function taking std::shared_ptr<T> gets null for it.
template <class T>
class ValueBox final : public BoxBase {
 public:
  explicit ValueBox(const T& v) : m_value(v) {}
  void* Get() const override { return const_cast<T*>(&m_value); }

 private:
  T m_value;
};

template <class Box>
inline constexpr bool kIsValueBox = false;
template <class T>
inline constexpr bool kIsValueBox<ValueBox<T>> = true;

// Which values go into a ValueBox: copied and dropped without code of their own, aligned as
// Lua aligns userdata.
template <class T>
inline constexpr bool kInlineValue = std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T> &&
                                     alignof(T) <= alignof(void*);

// The registry key of cls's metatable for ValueBoxes (the same members, no __gc).
inline const void* ValueMetatableKey(const ClassInfo* cls) { return reinterpret_cast<const char*>(cls) + 1; }

// For objects that live as long as the process (static singletons); never null.
template <class T>
class UnownedBox final : public BoxBase {
 public:
  explicit UnownedBox(T* p) : m_ptr(p) {}
  void* Get() const override { return m_ptr; }

 private:
  T* m_ptr;
};

inline constexpr uint64_t kBoxMagic = 0x676f7273652d6f62ULL;

struct UserdataHeader {
  uint64_t magic;
  BoxBase* box;
};

// The box of the userdata at idx, or null when it is not one of ours. Every member call reads
// its object through here, so it is inline. Null for anything but userdata: a light userdata
// has no length, so it fails the size test.
inline BoxBase* ToBox(lua_State* L, int idx) {
  auto* header = static_cast<UserdataHeader*>(lua_touserdata(L, idx));
  if (header == nullptr || lua_rawlen(L, idx) < sizeof(UserdataHeader)) return nullptr;
  if (header->magic != kBoxMagic) return nullptr;
  return header->box;
}

// Pushes the cached userdata of identity when it is alive and of class cls; otherwise returns
// false with nothing pushed.
bool PushCached(lua_State* L, const ClassInfo* cls, void* identity);
// Pushes the instance metatable of cls; raises when cls is not installed in this environment.
void PushClassMetatable(lua_State* L, const ClassInfo* cls);
// Stack: metatable, new userdata. Sets the metatable, caches under identity, leaves the userdata.
void AttachBox(lua_State* L, void* identity);

// A new userdata holding a Box of class cls, pushed without a metatable. Nothing may raise
// between this and setting the metatable (and so __gc).
template <class Box, class... A>
Box* NewBox(lua_State* L, const ClassInfo* cls, A&&... args) {
  struct Block {
    UserdataHeader header;
    Box box;
  };
  auto* block = static_cast<Block*>(lua_newuserdata(L, sizeof(Block)));
  new (&block->box) Box(std::forward<A>(args)...);
  block->box.cls = cls;
  block->header.box = &block->box;
  block->header.magic = kBoxMagic;
  return &block->box;
}

// A new userdata for an object no script has seen (a value copied out of the host): nothing to
// find in the cache and nothing to enter there, as nobody can hand the same copy out again.
template <class Box, class... A>
void PushFreshBox(lua_State* L, const ClassInfo* cls, A&&... args) {
  if constexpr (kIsValueBox<Box>) {
    // Nothing to finalize, so the userdata may come first and take its metatable off the top:
    // the stack needs no shuffling (a value box is made for every vector or handle a call returns).
    Box* box = NewBox<Box>(L, cls, std::forward<A>(args)...);
    const bool plain = cls->plainValue != nullptr && cls->plainValue(box->Get());
    const int slot = CoreOf(L)->classes.ValueMetatable(cls->typeId, cls, plain);
    if ((slot != 0 ? lua_rawgeti(L, LUA_REGISTRYINDEX, slot) : lua_rawgetp(L, LUA_REGISTRYINDEX, ValueMetatableKey(cls))) !=
        LUA_TTABLE) {
      lua_pop(L, 1);
      PushClassMetatable(L, cls);
    }
    lua_setmetatable(L, -2);
  } else {
    PushClassMetatable(L, cls);
    NewBox<Box>(L, cls, std::forward<A>(args)...);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_remove(L, -2);
  }
}

template <class Box, class... A>
void PushBox(lua_State* L, const ClassInfo* cls, void* identity, A&&... args) {
  if (PushCached(L, cls, identity)) return;
  PushClassMetatable(L, cls);
  NewBox<Box>(L, cls, std::forward<A>(args)...);
  AttachBox(L, identity);
}

[[noreturn]] void RaiseNotExported(lua_State* L, const char* typeName);

template <class T>
const ClassInfo* RequireClass(lua_State* L) {
  const ClassInfo* info = ClassOf<T>(L);
  if (info == nullptr) RaiseNotExported(L, typeid(T).name());
  return info;
}

// Plain host objects opt into being handed out by pointer in one of two ways: be owned by a
// shared_ptr (derive from enable_shared_from_this; scripts then hold a weak handle), or declare
// `using ScriptImmortal = void;` when the object outlives every environment.
template <class T>
concept SharedFromThis = requires(T& t) { t.weak_from_this(); };
template <class T>
concept Immortal = requires { typename T::ScriptImmortal; };

}  // namespace detail

// How an object handed out by pointer is held; specialise for other handle kinds (engine
// objects use their generation-checked Ref, see EngineObjects.h).
template <class T, class = void>
struct HandlePolicy {
  static void Push(lua_State* L, T* p) {
    using U = std::remove_const_t<T>;
    const detail::ClassInfo* cls = detail::RequireClass<U>(L);
    U* object = const_cast<U*>(p);
    if constexpr (detail::Immortal<U>) {
      detail::PushBox<detail::UnownedBox<U>>(L, cls, object, object);
    } else if constexpr (detail::SharedFromThis<U>) {
      auto weak = object->weak_from_this();
      if (weak.expired()) {
        luaL_error(L, "a %s that no shared_ptr owns cannot be handed to scripts", cls->fullName.c_str());
      }
      detail::PushBox<detail::WeakBox<U>>(L, cls, object, std::weak_ptr<U>(weak), object);
    } else {
      static_assert(detail::Immortal<U> || detail::SharedFromThis<U>,
                    "objects handed to scripts by pointer need a lifetime: enable_shared_from_this, "
                    "`using ScriptImmortal = void;`, an engine object, or a script::HandlePolicy specialisation");
    }
  }
};

// Engine objects: the engine's generation-checked Ref. The object is null to scripts from the
// moment the engine frees it, even if its address is reused. Boxed under the most derived
// exported class, so a component handed out as Component* still shows its own members.
class EngineRefBox final : public detail::BoxBase {
 public:
  EngineRefBox(engine::Object* object, void* (*cast)(engine::Object*)) : m_ref(object), m_cast(cast) {
    engineRef = true;
  }
  void* Get() const override { return Live(); }
  [[gnu::always_inline]] void* Live() const {
    engine::Object* o = m_ref.get();
    return o != nullptr ? m_cast(o) : nullptr;
  }
  void* Identity() const override { return m_ref.get(); }
  // The engine object, still of its engine type: a caller that knows the class casts it itself.
  [[gnu::always_inline]] engine::Object* Object() const { return m_ref.get(); }

 private:
  engine::Ref<engine::Object> m_ref;
  void* (*m_cast)(engine::Object*);
};

template <class T>
struct HandlePolicy<T, std::enable_if_t<std::is_base_of_v<engine::Object, T>>> {
  static void Push(lua_State* L, T* p) {
    const detail::ClassInfo* cls = detail::RequireClass<T>(L);
    const detail::ClassTable& table = detail::CoreOf(L)->classes;
    const detail::ClassInfo* dynamic = table.FindDynamic(typeid(*p));
    if (dynamic != nullptr && dynamic != cls && dynamic->fromEngineObject != nullptr &&
        detail::DerivesFrom(table, dynamic, cls)) {
      cls = dynamic;
    }
    engine::Object* object = p;
    detail::PushBox<EngineRefBox>(L, cls, object, object, cls->fromEngineObject);
  }
};

namespace detail {
// box->Get(), with engine objects (most of what scripts touch per frame) read in place (always
// inlined: a call here costs as much as the read).
[[gnu::always_inline]] inline void* BoxObject(const BoxBase* box) {
  return box->engineRef ? static_cast<const EngineRefBox*>(box)->Live() : box->Get();
}
}  // namespace detail

// Pushes p (nil when null) with the handle kind of its class.
template <class T>
void PushObjectPointer(lua_State* L, T* p) {
  if (p == nullptr) {
    lua_pushnil(L);
    return;
  }
  HandlePolicy<std::remove_const_t<T>>::Push(L, const_cast<std::remove_const_t<T>*>(p));
}

// Pushes a copy of a host value as a new script-owned object.
template <class T>
void PushObjectCopy(lua_State* L, const T& value) {
  const detail::ClassInfo* cls = detail::RequireClass<T>(L);
  if constexpr (detail::kInlineValue<T>) {
    detail::PushFreshBox<detail::ValueBox<T>>(L, cls, value);
  } else {
    detail::PushFreshBox<detail::SharedBox<T>>(L, cls, std::make_shared<T>(value));
  }
}
template <class T>
void PushObjectCopy(lua_State* L, T&& value) {
  using U = std::remove_cvref_t<T>;
  const detail::ClassInfo* cls = detail::RequireClass<U>(L);
  if constexpr (detail::kInlineValue<U>) {
    detail::PushFreshBox<detail::ValueBox<U>>(L, cls, value);
  } else {
    detail::PushFreshBox<detail::SharedBox<U>>(L, cls, std::make_shared<U>(std::move(value)));
  }
}

// Pushes a shared owner: scripts co-own the object.
template <class T>
void PushObjectShared(lua_State* L, std::shared_ptr<T> p) {
  if (!p) {
    lua_pushnil(L);
    return;
  }
  using U = std::remove_const_t<T>;
  const detail::ClassInfo* cls = detail::RequireClass<U>(L);
  void* identity = const_cast<U*>(p.get());
  detail::PushBox<detail::SharedBox<U>>(L, cls, identity, std::const_pointer_cast<U>(std::move(p)));
}

// The object at idx as a T*, or null (nil, destroyed, or not a T).
template <class T>
T* ToObject(lua_State* L, int idx) {
  detail::BoxBase* box = detail::ToBox(L, idx);
  if (box == nullptr) return nullptr;
  const detail::ClassInfo* want = detail::ClassOf<T>(L);
  if (want == nullptr) return nullptr;
  void* p = detail::BoxObject(box);
  if (p == nullptr) return nullptr;
  if (box->cls == want) return static_cast<T*>(p);
  return static_cast<T*>(detail::Upcast(detail::CoreOf(L)->classes, box->cls, want, p));
}

// True when idx holds one of our objects whose class is T or derives from it (alive or not).
template <class T>
bool IsObjectOf(lua_State* L, int idx) {
  detail::BoxBase* box = detail::ToBox(L, idx);
  if (box == nullptr) return false;
  const detail::ClassInfo* want = detail::ClassOf<T>(L);
  if (want == nullptr) return false;
  return box->cls == want || detail::DerivesFrom(detail::CoreOf(L)->classes, box->cls, want);
}

}  // namespace script
