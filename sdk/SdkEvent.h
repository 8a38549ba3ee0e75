// A multicast event that SDK threads raise while the main thread adds and removes handlers:
// the handler list is copied on write and swapped whole under a short lock, so a raise works on
// a stable snapshot and never holds the lock while a handler runs. Handlers are removed by the
// token Add returned.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Tandem {

template <class... Args>
class SdkEvent {
 public:
  using Handler = std::function<void(Args...)>;
  enum class Start { Empty, WithNoOp };

  // WithNoOp: one shared handler that does nothing, so "has a handler" holds from the start.
  explicit SdkEvent(Start start = Start::Empty) {
    if (start == Start::WithNoOp) m_noOp = Add([](Args...) {});
  }
  SdkEvent(const SdkEvent&) = delete;
  SdkEvent& operator=(const SdkEvent&) = delete;

  int Add(Handler handler) {
    std::lock_guard lock(m_mutex);
    auto next = std::make_shared<List>(m_list ? *m_list : List{});
    next->push_back({++m_lastToken, std::move(handler)});
    m_list = std::move(next);
    return m_lastToken;
  }
  void Remove(int token) {
    std::lock_guard lock(m_mutex);
    if (!m_list) return;
    auto next = std::make_shared<List>(*m_list);
    std::erase_if(*next, [&](const Entry& e) { return e.token == token; });
    m_list = std::move(next);
  }
  // Back to the starting handlers (a new host).
  void Reset() {
    bool noOp = m_noOp != 0;
    {
      std::lock_guard lock(m_mutex);
      m_list.reset();
      m_noOp = 0;
    }
    if (noOp) m_noOp = Add([](Args...) {});
  }

  bool HasHandler() const {
    std::lock_guard lock(m_mutex);
    return m_list && !m_list->empty();
  }
  size_t Count() const {
    std::lock_guard lock(m_mutex);
    return m_list ? m_list->size() : 0;
  }

  // Any thread. Handlers added or removed meanwhile take effect from the next raise.
  void Raise(Args... args) const {
    std::shared_ptr<const List> list;
    {
      std::lock_guard lock(m_mutex);
      list = m_list;
    }
    if (!list) return;
    for (const Entry& e : *list) e.handler(args...);
  }

 private:
  struct Entry {
    int token;
    Handler handler;
  };
  using List = std::vector<Entry>;

  mutable std::mutex m_mutex;
  std::shared_ptr<const List> m_list;  // guarded; never changed in place
  int m_lastToken = 0;                 // guarded
  int m_noOp = 0;
};

}  // namespace Tandem
