// Signal<A...>: a widget's event. Listeners run in the order added; one that throws is logged
// and the others still run; listeners added or removed while it fires take effect next time.
// Main thread.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/Object.h"

namespace engine {

template <class... A>
class Signal {
 public:
  // Returns an id for Remove; an empty function is not added (0).
  int Add(std::function<void(A...)> listener) {
    if (!listener) return 0;
    int id = m_nextId++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
  }
  bool Remove(int id) { return std::erase_if(m_listeners, [id](const auto& e) { return e.first == id; }) > 0; }
  void Clear() { m_listeners.clear(); }
  size_t size() const { return m_listeners.size(); }

  // owner names the widget in the log line of a listener that throws; it is described only
  // then, so a widget changing with nobody listening builds no text.
  void Invoke(const Object& owner, A... args) const {
    if (!m_listeners.empty()) Fire([&owner] { return owner.Describe(); }, args...);
  }
  void Invoke(std::string_view owner, A... args) const {
    if (!m_listeners.empty()) Fire([owner] { return std::string(owner); }, args...);
  }

 private:
  template <class Describe>
  void Fire(const Describe& owner, A... args) const {
    auto snapshot = m_listeners;
    for (auto& [id, fn] : snapshot) {
      try {
        fn(args...);
      } catch (const std::exception& e) {
        Log::Errorf("Exception in a listener of {}: {}", owner(), e.what());
      } catch (...) {
        Log::Errorf("Exception in a listener of {}: unknown exception", owner());
      }
    }
  }

  std::vector<std::pair<int, std::function<void(A...)>>> m_listeners;
  int m_nextId = 1;
};

}  // namespace engine
