// Signal<A...>: a widget's event. Listeners run in the order added; one that throws is logged
// and the others still run; listeners added or removed while it fires take effect next time.
// Firing copies nothing: each listener lives in its own block, so one added meanwhile cannot
// move the one running. Main thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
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
  Signal() = default;
  // A copy gets the listeners still in place, not a firing in progress. Widgets do not copy
  // theirs: an instantiated widget starts without listeners (they belong to whoever added them,
  // and a copy's events must not reach the original's handlers).
  Signal(const Signal& other) : m_nextId(other.m_nextId) { CopyFrom(other); }
  Signal& operator=(const Signal& other) {
    if (this != &other && m_firing == 0) {
      m_listeners.clear();
      m_nextId = other.m_nextId;
      CopyFrom(other);
    }
    return *this;
  }

  // Returns an id for Remove; an empty function is not added (0).
  int Add(std::function<void(A...)> listener) {
    if (!listener) return 0;
    int id = m_nextId++;
    m_listeners.push_back(std::make_unique<Entry>(Entry{id, kKept, std::move(listener)}));
    return id;
  }
  bool Remove(int id) {
    for (auto& e : m_listeners) {
      if (e->id != id || e->removedAfter != kKept) continue;
      Drop(*e);
      Compact();
      return true;
    }
    return false;
  }
  void Clear() {
    for (auto& e : m_listeners)
      if (e->removedAfter == kKept) Drop(*e);
    Compact();
  }
  size_t size() const {
    size_t n = 0;
    for (const auto& e : m_listeners) n += e->removedAfter == kKept ? 1 : 0;
    return n;
  }

  // owner names the widget in the log line of a listener that throws; it is described only
  // then, so a widget changing with nobody listening builds no text.
  void Invoke(const Object& owner, A... args) const {
    if (!m_listeners.empty()) Fire([&owner] { return owner.Describe(); }, args...);
  }
  void Invoke(std::string_view owner, A... args) const {
    if (!m_listeners.empty()) Fire([owner] { return std::string(owner); }, args...);
  }

 private:
  // removedAfter: kKept while listening; once removed, the serial of the last firing that had
  // begun by then (those still call it, later ones do not).
  static constexpr uint64_t kKept = UINT64_MAX;
  struct Entry {
    int id;
    uint64_t removedAfter;
    std::function<void(A...)> fn;
  };

  void Drop(Entry& e) { e.removedAfter = m_serial; }
  // Removed entries go once no firing walks the list any more.
  void Compact() const {
    if (m_firing == 0) std::erase_if(m_listeners, [](const auto& e) { return e->removedAfter != kKept; });
  }
  void CopyFrom(const Signal& other) {
    for (const auto& e : other.m_listeners)
      if (e->removedAfter == kKept) m_listeners.push_back(std::make_unique<Entry>(Entry{e->id, kKept, e->fn}));
  }

  template <class Describe>
  void Fire(const Describe& owner, A... args) const {
    const uint64_t serial = ++m_serial;
    const size_t n = m_listeners.size();  // listeners added while firing wait for the next time
    struct Depth {
      const Signal& s;
      explicit Depth(const Signal& signal) : s(signal) { ++s.m_firing; }
      ~Depth() {
        --s.m_firing;
        s.Compact();
      }
    } depth(*this);
    for (size_t i = 0; i < n; ++i) {
      Entry* e = m_listeners[i].get();
      if (e->removedAfter < serial) continue;  // removed before this firing began
      try {
        e->fn(args...);
      } catch (const std::exception& ex) {
        Log::Errorf("Exception in a listener of {}: {}", owner(), ex.what());
      } catch (...) {
        Log::Errorf("Exception in a listener of {}: unknown exception", owner());
      }
    }
  }

  mutable std::vector<std::unique_ptr<Entry>> m_listeners;
  mutable uint64_t m_serial = 0;
  mutable int m_firing = 0;
  int m_nextId = 1;
};

}  // namespace engine
