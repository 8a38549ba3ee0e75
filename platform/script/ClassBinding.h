// Declarative registration of one host class for scripts:
//   registry.Add(script::ClassBinding<GameTextModel>("GameTextModel")
//       .Static("Create", &GameTextModel::Create)
//       .Method("GetText", &GameTextModel::GetText)
//       .Method("LoadCdnText", overloadA, overloadB)       // resolved by Lua argument types
//       .Property("Count", &GameTextModel::Count)           // read-only
//       .Property("Name", &T::GetName, &T::SetName)         // read and write
//       .Field("fileKey", &ResConfig::fileKey)               // read and write
//       .Event("OnLogin", &LoginClient::OnLogin));           // obj:OnLogin("+", fn) / ("-", fn)
// Members are member-function pointers, free functions or lambdas; a method's free-function or
// lambda form takes the object (T& or T*) as its first parameter. Arguments and results convert
// through script::Convert. See platform/script/README.md.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/script/ClassInfo.h"
#include "platform/script/Convert.h"
#include "platform/script/Event.h"
#include "platform/script/LuaRef.h"

namespace script {

namespace detail {

template <class... T>
struct TypeList {};

template <class F>
struct Signature : Signature<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Ret = R;
  using Args = TypeList<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (*)(A...)> {};

// One argument read in a single pass (FnOverload::TryInvoke): numbers, booleans, enumerations
// and host objects, the parameter kinds of hot calls. Slot holds what was read; Fetch says
// whether the Lua value fits; Pass hands it to the host function as the parameter P.
enum class Fetched { Ok, Mismatch, Destroyed };

template <class P, class = void>
struct FastArg {
  static constexpr bool kFast = false;
};

template <class P>
struct FastArg<P, std::enable_if_t<std::is_arithmetic_v<std::remove_cvref_t<P>> || std::is_enum_v<std::remove_cvref_t<P>>>> {
  using V = std::remove_cvref_t<P>;
  using Slot = V;
  static constexpr bool kFast = true;
  static Fetched Fetch(lua_State* L, int idx, Slot& out) {
    if constexpr (requires(lua_State* s, int i, V* p) { Convert<V>::TryGet(s, i, p); }) {
      return Convert<V>::TryGet(L, idx, &out) ? Fetched::Ok : Fetched::Mismatch;
    } else {
      if (!Convert<V>::Check(L, idx)) return Fetched::Mismatch;
      out = Convert<V>::Get(L, idx);
      return Fetched::Ok;
    }
  }
  static V Pass(Slot& v) { return v; }
};

// Host objects by reference or value (T&, const T&, T) and by pointer (T*: nil and destroyed
// objects pass as null).
template <class P>
struct FastArg<P, std::enable_if_t<ObjectConverted<P> && !std::is_pointer_v<std::remove_cvref_t<P>>>> {
  using T = std::remove_cvref_t<P>;
  using Slot = T*;
  static constexpr bool kFast = true;
  static Fetched Fetch(lua_State* L, int idx, Slot& out) {
    BoxBase* box = ToBox(L, idx);
    if (box == nullptr) return Fetched::Mismatch;
    return FromBox(L, box, out);
  }
  // The same for a box already read (a property write's object). Always inlined: it is most of
  // a property write's own work. A box of another class (a derived one) takes the call below.
  [[gnu::always_inline]] static Fetched FromBox(lua_State* L, BoxBase* box, Slot& out) {
    const ClassInfo* want = ClassOf<T>(L);
    if (box->cls != want) [[unlikely]]
      return FromOther(L, box, want, out);
    void* p = BoxObject(box);
    if (p == nullptr) return Fetched::Destroyed;
    out = static_cast<T*>(p);
    return Fetched::Ok;
  }
  [[gnu::noinline]] static Fetched FromOther(lua_State* L, BoxBase* box, const ClassInfo* want, Slot& out) {
    if (want == nullptr) return Fetched::Mismatch;
    const ClassTable& table = CoreOf(L)->classes;
    if (!DerivesFrom(table, box->cls, want)) return Fetched::Mismatch;
    void* p = BoxObject(box);
    if (p != nullptr) p = Upcast(table, box->cls, want, p);
    if (p == nullptr) return Fetched::Destroyed;
    out = static_cast<T*>(p);
    return Fetched::Ok;
  }
  static T& Pass(Slot& p) { return *p; }
};

template <class P>
struct FastArg<P, std::enable_if_t<std::is_pointer_v<std::remove_cvref_t<P>> &&
                                   ObjectConverted<std::remove_pointer_t<std::remove_cvref_t<P>>>>> {
  using T = std::remove_const_t<std::remove_pointer_t<std::remove_cvref_t<P>>>;
  using Slot = T*;
  static constexpr bool kFast = true;
  static Fetched Fetch(lua_State* L, int idx, Slot& out) {
    out = nullptr;
    if (lua_isnil(L, idx)) return Fetched::Ok;
    Fetched f = FastArg<T&>::Fetch(L, idx, out);
    return f == Fetched::Destroyed ? Fetched::Ok : f;
  }
  static T* Pass(Slot& p) { return p; }
};

// A callable with the signature R(A...), checked and called from the Lua stack.
template <class F, class R, class... A>
class FnOverload final : public Overload {
 public:
  explicit FnOverload(F fn) : m_fn(std::move(fn)) {}

  MatchResult Match(lua_State* L, int first) const override {
    int n = lua_gettop(L) - first + 1;
    if (n < kRequired || n > static_cast<int>(sizeof...(A))) return {MatchResult::Arity, 0};
    int bad = CheckArgs(L, first, std::index_sequence_for<A...>{});
    if (bad != 0) return {MatchResult::Arg, bad};
    return {};
  }

  int Invoke(lua_State* L, int first) const override { return Call(L, first, std::index_sequence_for<A...>{}); }

  static constexpr bool kFused = (FastArg<A>::kFast && ...);
  bool IsFused() const override { return kFused; }
  int TryInvoke(lua_State* L, int first, int* destroyedAt) const override {
    if constexpr (kFused) {
      return Fused(L, first, destroyedAt, std::index_sequence_for<A...>{});
    } else {
      return Overload::TryInvoke(L, first, destroyedAt);
    }
  }

  int TrySet(lua_State* L, BoxBase* self, int value, int* destroyedAt) const override {
    if constexpr (kSetter) {
      return FusedSet(L, self, value, destroyedAt);
    } else {
      return Overload::TrySet(L, self, value, destroyedAt);
    }
  }

  FastSetFn FastSetter(const ClassInfo* cls) const override {
    if constexpr (kSetter) {
      using Self = typename FastArg<std::tuple_element_t<0, std::tuple<A...>>>::T;
      if (cls->typeId == TypeId<Self>()) return &FastSet;
    }
    return nullptr;
  }

  std::vector<std::string> ParamTypes() const override {
    return {(ConvertOf<A>::Name() + (ConvertOf<A>::kOptional ? "?" : ""))...};
  }
  std::string ResultType() const override {
    if constexpr (std::is_void_v<R>) {
      return {};
    } else if constexpr (std::is_same_v<std::remove_cvref_t<R>, ReturnSelf>) {
      return ParamTypes().front();  // the class of self
    } else if constexpr (requires { ConvertOf<R>::Name(); }) {
      return ConvertOf<R>::Name();
    } else {
      return "any";
    }
  }

  bool ArgMessage(lua_State* L, int first, int index, std::string* out, bool* reason) const override {
    int position = index - first;
    *reason = false;
    if (Message(L, index, position, out, std::index_sequence_for<A...>{})) return true;
    *reason = true;
    return Reason(L, index, position, out, std::index_sequence_for<A...>{});
  }

 private:
  static constexpr int Required() {
    constexpr std::array<bool, sizeof...(A) + 1> optional{ConvertOf<A>::kOptional..., false};
    int required = 0;
    for (int i = 0; i < static_cast<int>(sizeof...(A)); ++i)
      if (!optional[static_cast<size_t>(i)]) required = i + 1;
    return required;
  }
  static constexpr int kRequired = Required();

  // (object, value): a property setter whose object comes as a box already read.
  static constexpr bool kSetter = [] {
    if constexpr (kFused && sizeof...(A) == 2) {
      using Self = std::tuple_element_t<0, std::tuple<A...>>;
      return requires(lua_State* L, BoxBase* box, typename FastArg<Self>::Slot& slot) { FastArg<Self>::FromBox(L, box, slot); };
    } else {
      return false;
    }
  }();

  int FusedSet([[maybe_unused]] lua_State* L, [[maybe_unused]] BoxBase* box, [[maybe_unused]] int value,
               int* destroyedAt) const {
    *destroyedAt = 0;
    if constexpr (kSetter) {
      using Self = FastArg<std::tuple_element_t<0, std::tuple<A...>>>;
      using Value = FastArg<std::tuple_element_t<1, std::tuple<A...>>>;
      typename Self::Slot self{};
      typename Value::Slot v{};
      Fetched s = Self::FromBox(L, box, self);
      if (s == Fetched::Mismatch) return -1;
      Fetched f = Value::Fetch(L, value, v);
      if (f == Fetched::Mismatch) return -1;
      // Both fit: a destroyed object among them is this write's error, as in Invoke.
      if (s == Fetched::Destroyed || f == Fetched::Destroyed) {
        *destroyedAt = s == Fetched::Destroyed ? 1 : value;
        return -1;
      }
      if constexpr (std::is_void_v<R>) {
        std::invoke(m_fn, Self::Pass(self), Value::Pass(v));
        return 0;
      } else {
        return PushResult<R>(L, std::invoke(m_fn, Self::Pass(self), Value::Pass(v)));
      }
    } else {
      return -2;
    }
  }

  // FusedSet for a box known to be of the setter's own class (FastSetter checked it once, and
  // the setter cache keys its entries by the box's class): no class test, and an engine object is
  // cast here rather than through the box. The value at 3, as __newindex has it.
  static bool FastSet([[maybe_unused]] lua_State* L, [[maybe_unused]] BoxBase* box, [[maybe_unused]] const Overload* overload) {
    if constexpr (kSetter) {
      using Self = typename FastArg<std::tuple_element_t<0, std::tuple<A...>>>::T;
      using Value = FastArg<std::tuple_element_t<1, std::tuple<A...>>>;
      Self* object = nullptr;
      if constexpr (std::is_base_of_v<engine::Object, Self> && requires(engine::Object* o) { static_cast<Self*>(o); }) {
        if (box->engineRef) {
          engine::Object* o = static_cast<const EngineRefBox*>(box)->Object();
          if (o == nullptr) return false;
          object = static_cast<Self*>(o);
        } else {
          object = static_cast<Self*>(box->Get());
        }
      } else {
        object = static_cast<Self*>(BoxObject(box));
      }
      if (object == nullptr) return false;
      typename Value::Slot v{};
      if (Value::Fetch(L, 3, v) != Fetched::Ok) return false;
      const auto& fn = static_cast<const FnOverload*>(overload)->m_fn;
      if constexpr (std::is_void_v<R>) {
        std::invoke(fn, *object, Value::Pass(v));
      } else {
        static_cast<void>(std::invoke(fn, *object, Value::Pass(v)));  // a write has no result
      }
      return true;
    } else {
      return false;
    }
  }

  template <size_t... I>
  int CheckArgs([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, std::index_sequence<I...>) const {
    int bad = 0;
    ((bad == 0 && !ConvertOf<A>::Check(L, first + static_cast<int>(I)) ? (bad = first + static_cast<int>(I)) : 0), ...);
    return bad;
  }

  template <size_t... I>
  int Fused([[maybe_unused]] lua_State* L, int first, int* destroyedAt, std::index_sequence<I...> seq) const {
    *destroyedAt = 0;
    if (lua_gettop(L) - first + 1 != static_cast<int>(sizeof...(A))) return -1;
    return FusedAt(L, std::array<int, sizeof...(A)>{(first + static_cast<int>(I))...}, destroyedAt, seq);
  }

  // The fused read and call with each argument at its own stack index.
  template <size_t... I>
  int FusedAt([[maybe_unused]] lua_State* L, [[maybe_unused]] const std::array<int, sizeof...(A)>& at, int* destroyedAt,
              std::index_sequence<I...>) const {
    *destroyedAt = 0;
    [[maybe_unused]] std::tuple<typename FastArg<A>::Slot...> slots{};
    [[maybe_unused]] int destroyed = 0;
    [[maybe_unused]] bool fits = true;
    [[maybe_unused]] auto take = [&](Fetched f, int idx) {
      if (f == Fetched::Mismatch) fits = false;
      else if (f == Fetched::Destroyed && destroyed == 0) destroyed = idx;
      return fits;
    };
    (static_cast<void>(fits && take(FastArg<A>::Fetch(L, at[I], std::get<I>(slots)), at[I])), ...);
    if (!fits) return -1;
    // Every argument fits: a destroyed object among them is that call's error, as in Invoke.
    if (destroyed != 0) {
      *destroyedAt = destroyed;
      return -1;
    }
    if constexpr (std::is_void_v<R>) {
      std::invoke(m_fn, FastArg<A>::Pass(std::get<I>(slots))...);
      return 0;
    } else {
      return PushResult<R>(L, std::invoke(m_fn, FastArg<A>::Pass(std::get<I>(slots))...));
    }
  }

  template <size_t... I>
  int Call([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, std::index_sequence<I...>) const {
    if constexpr (std::is_void_v<R>) {
      std::invoke(m_fn, ConvertOf<A>::Get(L, first + static_cast<int>(I))...);
      return 0;
    } else {
      return PushResult<R>(L, std::invoke(m_fn, ConvertOf<A>::Get(L, first + static_cast<int>(I))...));
    }
  }

  // A parameter's own full text for a mismatch (enumerations).
  template <class P>
  static bool MessageOf(lua_State* L, int index, std::string* out) {
    if constexpr (requires { ConvertOf<P>::Mismatch(L, index, out); }) {
      return ConvertOf<P>::Mismatch(L, index, out);
    } else {
      return false;
    }
  }
  // Why a value of the right Lua type does not fit (numbers): Lua's reason texts.
  template <class P>
  static bool ReasonOf(lua_State* L, int index, std::string* out) {
    if constexpr (requires { ConvertOf<P>::Reason(L, index, out); }) {
      return ConvertOf<P>::Reason(L, index, out);
    } else {
      return false;
    }
  }

  template <size_t... I>
  static bool Message([[maybe_unused]] lua_State* L, [[maybe_unused]] int index, [[maybe_unused]] int position,
                      [[maybe_unused]] std::string* out, std::index_sequence<I...>) {
    bool found = false;
    ((static_cast<int>(I) == position ? (found = MessageOf<A>(L, index, out)) : false), ...);
    return found;
  }
  template <size_t... I>
  static bool Reason([[maybe_unused]] lua_State* L, [[maybe_unused]] int index, [[maybe_unused]] int position,
                     [[maybe_unused]] std::string* out, std::index_sequence<I...>) {
    bool found = false;
    ((static_cast<int>(I) == position ? (found = ReasonOf<A>(L, index, out)) : false), ...);
    return found;
  }

  F m_fn;
};

template <class F, class R, class... A>
std::unique_ptr<Overload> MakeOverloadImpl(F fn, TypeList<A...>) {
  return std::make_unique<FnOverload<F, R, A...>>(std::move(fn));
}

template <class F>
std::unique_ptr<Overload> MakeOverload(F fn) {
  using S = Signature<std::decay_t<F>>;
  return MakeOverloadImpl<std::decay_t<F>, typename S::Ret>(std::move(fn), typename S::Args{});
}

template <class T, class PMF>
struct MemberAdapterImpl;
template <class T, class C, class R, class... A>
struct MemberAdapterImpl<T, R (C::*)(A...)> {
  R (C::*pmf)(A...);
  R operator()(T& self, A... args) const { return (self.*pmf)(std::forward<A>(args)...); }
};
template <class T, class C, class R, class... A>
struct MemberAdapterImpl<T, R (C::*)(A...) const> {
  R (C::*pmf)(A...) const;
  R operator()(T& self, A... args) const { return (self.*pmf)(std::forward<A>(args)...); }
};
template <class T, class C, class R, class... A>
struct MemberAdapterImpl<T, R (C::*)(A...) noexcept> {
  R (C::*pmf)(A...) noexcept;
  R operator()(T& self, A... args) const { return (self.*pmf)(std::forward<A>(args)...); }
};
template <class T, class C, class R, class... A>
struct MemberAdapterImpl<T, R (C::*)(A...) const noexcept> {
  R (C::*pmf)(A...) const noexcept;
  R operator()(T& self, A... args) const { return (self.*pmf)(std::forward<A>(args)...); }
};

template <class T, class PMF>
MemberAdapterImpl<T, PMF> MemberAdapter(PMF pmf) {
  return MemberAdapterImpl<T, PMF>{pmf};
}

// A member function pointer as a callable taking the object first.
template <class T, class F>
auto AsFunction(F fn) {
  if constexpr (std::is_member_function_pointer_v<F>) {
    return MemberAdapter<T>(fn);
  } else {
    return fn;
  }
}

[[noreturn]] void RaiseEventArg(lua_State* L, const std::string& qualified, const std::string& type);
// Reads the "+"/"-" operation at idx; raises "invalid arguments to ...!" otherwise.
bool EventAdds(lua_State* L, int idx, const std::string& qualified);

template <class Target, class... Args>
class EventOverload final : public Overload {
 public:
  // resolve: from the Lua stack to the Event (self at 1 for instance events).
  EventOverload(const Member* member, Target target, bool isStatic)
      : m_member(member), m_target(std::move(target)), m_static(isStatic) {}
  MatchResult Match(lua_State*, int) const override { return {}; }
  std::vector<std::string> ParamTypes() const override { return {"string", Event<Args...>::TypeName()}; }
  bool IsEvent() const override { return true; }
  int Invoke(lua_State* L, int) const override {
    int op = 2;
    Event<Args...>* event = nullptr;
    if (m_static) {
      // Class.E("+", fn) and Class:E("+", fn) both work.
      op = lua_istable(L, 1) ? 2 : 1;
      event = m_target(L);
    } else {
      event = m_target(L);
    }
    if (lua_gettop(L) != op + 1) return luaL_error(L, "invalid arguments to %s!", m_member->qualified.c_str());
    bool add = EventAdds(L, op, m_member->qualified);
    if (!lua_isfunction(L, op + 1)) RaiseEventArg(L, m_member->qualified, Event<Args...>::TypeName());
    LuaFunction fn(LuaRef::FromStack(L, op + 1));
    if (add) event->AddLua(std::move(fn));
    else event->RemoveLua(fn);
    return 0;
  }

 private:
  const Member* m_member;
  Target m_target;
  bool m_static;
};

}  // namespace detail

template <class T>
class ClassBinding {
 public:
  explicit ClassBinding(std::string fullName) : m_info(std::make_unique<detail::ClassInfo>()) {
    m_info->fullName = std::move(fullName);
    m_info->type = &typeid(T);
    m_info->typeId = detail::TypeId<T>();
    if constexpr (std::is_base_of_v<engine::Object, T>) {
      // A box only ever holds an object of this class or one derived from it (HandlePolicy),
      // so the downcast needs no run-time check where the language allows a static one.
      if constexpr (requires(engine::Object* o) { static_cast<T*>(o); }) {
        m_info->fromEngineObject = [](engine::Object* o) -> void* { return static_cast<T*>(o); };
      } else {
        m_info->fromEngineObject = [](engine::Object* o) -> void* { return dynamic_cast<T*>(o); };
      }
    }
  }

  // Functions called on the class table with a dot.
  template <class... F>
  ClassBinding& Static(const std::string& name, F... overloads) {
    auto& m = m_info->Get(detail::Member::Static, name);
    (m.overloads.push_back(detail::MakeOverload(std::move(overloads))), ...);
    return *this;
  }

  // Functions called on an object with a colon.
  template <class... F>
  ClassBinding& Method(const std::string& name, F... overloads) {
    auto& m = m_info->Get(detail::Member::Method, name);
    (m.overloads.push_back(detail::MakeOverload(detail::AsFunction<T>(std::move(overloads)))), ...);
    return *this;
  }

  // Read-only: getter is a const member function or a callable taking the object.
  template <class G>
  ClassBinding& Property(const std::string& name, G getter) {
    m_info->Get(detail::Member::Getter, name).overloads.push_back(detail::MakeOverload(detail::AsFunction<T>(getter)));
    return *this;
  }
  // Read and write: setter takes (object, value).
  template <class G, class S>
  ClassBinding& Property(const std::string& name, G getter, S setter) {
    Property(name, getter);
    m_info->Get(detail::Member::Setter, name).overloads.push_back(detail::MakeOverload(detail::AsFunction<T>(setter)));
    return *this;
  }

  // A data member, read and write (values are copied in and out).
  template <class V, class C>
  ClassBinding& Field(const std::string& name, V C::*field) {
    return Property(
        name, [field](T& self) -> V { return self.*field; },
        [field](T& self, const V& value) { self.*field = value; });
  }
  // A data member whose Lua value is built once per object (a table from a vector, say): every
  // read gives the same value, so loops over obj.f[i] do not rebuild it; writing replaces it.
  template <class V, class C>
  ClassBinding& CachedField(const std::string& name, V C::*field) {
    Field(name, field);
    m_info->Get(detail::Member::Getter, name).cached = true;
    m_info->Get(detail::Member::Setter, name).cached = true;
    return *this;
  }
  template <class V, class C>
  ClassBinding& ReadOnlyField(const std::string& name, V C::*field) {
    return Property(name, [field](T& self) -> V { return self.*field; });
  }

  // Class-level properties and fields: T.Name reads, T.Name = v writes.
  template <class G>
  ClassBinding& StaticProperty(const std::string& name, G getter) {
    m_info->Get(detail::Member::StaticGetter, name).overloads.push_back(detail::MakeOverload(getter));
    return *this;
  }
  template <class G, class S>
  ClassBinding& StaticProperty(const std::string& name, G getter, S setter) {
    StaticProperty(name, getter);
    m_info->Get(detail::Member::StaticSetter, name).overloads.push_back(detail::MakeOverload(setter));
    return *this;
  }
  template <class V>
  ClassBinding& StaticField(const std::string& name, V* variable) {
    return StaticProperty(
        name, [variable]() -> V { return *variable; }, [variable](const V& value) { *variable = value; });
  }

  // T(args...) from scripts: a script-owned object. Without one, T(...) raises
  // "<T> does not have a constructor!".
  template <class... A>
  ClassBinding& Constructor() {
    Ctor().overloads.push_back(detail::MakeOverload([](A... args) { return std::make_shared<T>(std::forward<A>(args)...); }));
    return *this;
  }
  // A factory returning std::shared_ptr<T> (or anything convertible), as a constructor overload.
  template <class F>
  ClassBinding& Factory(F factory) {
    Ctor().overloads.push_back(detail::MakeOverload(std::move(factory)));
    return *this;
  }

  // Members of B (registered separately) are reachable on T objects; T objects pass as B.
  template <class B>
  ClassBinding& Base() {
    static_assert(std::is_base_of_v<B, T>);
    m_info->bases.push_back({detail::TypeId<B>(), [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); }});
    return *this;
  }

  // obj:Name("+", fn) / obj:Name("-", fn).
  template <class... Args, class C>
  ClassBinding& Event(const std::string& name, script::Event<Args...> C::*event) {
    auto& m = m_info->Get(detail::Member::Event, name);
    auto target = [event](lua_State* L) -> script::Event<Args...>* { return &(ConvertOf<T&>::Get(L, 1).*event); };
    m.overloads.push_back(std::make_unique<detail::EventOverload<decltype(target), Args...>>(&m, target, false));
    return *this;
  }
  // Class.Name("+", fn) / Class.Name("-", fn) on an event that lives as long as the process.
  template <class... Args>
  ClassBinding& StaticEvent(const std::string& name, script::Event<Args...>* event) {
    auto& m = m_info->Get(detail::Member::Static, name);
    auto target = [event](lua_State*) { return event; };
    m.overloads.push_back(std::make_unique<detail::EventOverload<decltype(target), Args...>>(&m, target, true));
    return *this;
  }

  // Values (T copied into its userdata) for which Plain holds look their methods up in a plain
  // table, without a host call per lookup (chained setters on handles made per frame). Their
  // getters are read once, from T{} (which Plain must accept), so each must give one value for
  // every value Plain accepts, and be named in fixed; Registry::Add refuses a getter that is not.
  template <bool (*Plain)(const T&)>
  ClassBinding& PlainWhen(std::vector<std::string> fixed) {
    static_assert(detail::kInlineValue<T> && std::is_default_constructible_v<T>,
                  "a plain form is for small values copied into their userdata");
    m_info->plainValue = [](const void* v) { return Plain(*static_cast<const T*>(v)); };
    m_info->pushPlainSample = [](lua_State* L) { PushObjectCopy(L, T{}); };
    m_info->fixedGetters = std::move(fixed);
    return *this;
  }

  std::unique_ptr<detail::ClassInfo> Release() { return std::move(m_info); }

 private:
  detail::Member& Ctor() {
    detail::Member& m = m_info->Get(detail::Member::Constructor, "__ctor");
    m.qualified = m_info->fullName + " constructor";  // "invalid arguments to X constructor!"
    return m;
  }

  std::unique_ptr<detail::ClassInfo> m_info;
};

}  // namespace script
