// A host multicast callback that scripts add their functions to and remove them from
// (obj:EventName("+", fn) / ("-", fn)). Invoke on the main thread: a script handler run from
// another thread is refused (and logged) by the bridge, never entered.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/script/LuaRef.h"

namespace script {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  void Add(Handler handler) { Change([&](List& l) { l.push_back({std::move(handler), {}}); }); }
  void AddLua(LuaFunction fn) {
    Handler call = [fn](Args... args) { fn.Call(args...); };
    Change([&](List& l) { l.push_back({std::move(call), std::move(fn)}); });
  }
  // Removes the latest addition of fn (as a multicast delegate does); false when it has none.
  bool RemoveLua(const LuaFunction& fn) {
    const List& now = Handlers();
    for (size_t i = now.size(); i-- > 0;) {
      if (now[i].lua && now[i].lua == fn) {
        Change([&](List& l) { l.erase(l.begin() + static_cast<std::ptrdiff_t>(i)); });
        return true;
      }
    }
    return false;
  }
  void Clear() { m_handlers.reset(); }
  size_t Count() const { return Handlers().size(); }
  bool Empty() const { return Handlers().empty(); }

  // Handlers added or removed by a handler take effect from the next Invoke. The list is
  // copied on change, not on every Invoke: raising allocates nothing.
  void Invoke(Args... args) const {
    std::shared_ptr<const List> snapshot = m_handlers;
    if (!snapshot) return;
    for (const Entry& e : *snapshot) e.handler(args...);
  }

  // As Invoke, but stops at the first script handler that fails (its error is reported once, as
  // Invoke does) and returns false, the way a raising delegate ends its invocation list; a host
  // handler's exception propagates. For callers that must stop their own work on a failure.
  bool InvokeUntilError(Args... args) const {
    std::shared_ptr<const List> snapshot = m_handlers;
    if (!snapshot) return true;
    for (const Entry& e : *snapshot) {
      if (!e.lua) {
        e.handler(args...);
      } else if (!e.lua.Valid()) {
        continue;  // its environment is gone (a restart): nothing to call, nothing failed
      } else if (e.lua.Call(args...) != CallStatus::Ok) {
        return false;
      }
    }
    return true;
  }

  static std::string TypeName() { return detail::ActionName<Args...>(); }

 private:
  struct Entry {
    Handler handler;
    LuaFunction lua;  // set for script handlers: the identity "-" removes by
  };
  using List = std::vector<Entry>;

  const List& Handlers() const {
    static const List kNone;
    return m_handlers ? *m_handlers : kNone;
  }
  template <class F>
  void Change(F change) {
    auto next = std::make_shared<List>(Handlers());
    change(*next);
    m_handlers = std::move(next);
  }

  std::shared_ptr<const List> m_handlers;  // replaced whole on change; a running Invoke keeps its copy
};

}  // namespace script
