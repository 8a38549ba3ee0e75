// A host multicast callback that scripts add their functions to and remove them from
// (obj:EventName("+", fn) / ("-", fn)). Invoke on the main thread: a script handler run from
// another thread is refused (and logged) by the bridge, never entered.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/script/LuaRef.h"

namespace script {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  void Add(Handler handler) { m_handlers.push_back({std::move(handler), {}}); }
  void AddLua(LuaFunction fn) {
    Handler call = [fn](Args... args) { fn.Call(args...); };
    m_handlers.push_back({std::move(call), std::move(fn)});
  }
  // Removes the latest addition of fn (as a multicast delegate does); false when it has none.
  bool RemoveLua(const LuaFunction& fn) {
    for (size_t i = m_handlers.size(); i-- > 0;) {
      if (m_handlers[i].lua && m_handlers[i].lua == fn) {
        m_handlers.erase(m_handlers.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    }
    return false;
  }
  void Clear() { m_handlers.clear(); }
  size_t Count() const { return m_handlers.size(); }
  bool Empty() const { return m_handlers.empty(); }

  // Handlers added or removed by a handler take effect from the next Invoke.
  void Invoke(Args... args) const {
    if (m_handlers.empty()) return;
    std::vector<Entry> snapshot = m_handlers;
    for (const Entry& e : snapshot) e.handler(args...);
  }

  // As Invoke, but stops at the first script handler that fails (its error is reported once, as
  // Invoke does) and returns false, the way a raising delegate ends its invocation list; a host
  // handler's exception propagates. For callers that must stop their own work on a failure.
  bool InvokeUntilError(Args... args) const {
    if (m_handlers.empty()) return true;
    std::vector<Entry> snapshot = m_handlers;
    for (const Entry& e : snapshot) {
      if (!e.lua) {
        e.handler(args...);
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
  std::vector<Entry> m_handlers;
};

}  // namespace script
