// A bounded queue of record texts: the network thread pushes, the main thread takes all at once.
// Past its cap the oldest record is dropped and counted, so records a script never collects
// cannot grow memory.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace NetLib {

class RecordQueue {
 public:
  static constexpr size_t kDefaultCap = 1000;
  explicit RecordQueue(size_t cap = kDefaultCap) : m_cap(cap == 0 ? 1 : cap) {}

  void Push(std::string record) {
    std::lock_guard lock(m_mutex);
    if (m_items.size() >= m_cap) {
      m_items.pop_front();
      ++m_dropped;
    }
    m_items.push_back(std::move(record));
  }
  // Every record queued so far, oldest first.
  std::vector<std::string> TakeAll() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out(std::make_move_iterator(m_items.begin()), std::make_move_iterator(m_items.end()));
    m_items.clear();
    return out;
  }
  uint64_t Dropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
  }
  size_t Size() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
  }

 private:
  mutable std::mutex m_mutex;
  size_t m_cap;
  std::deque<std::string> m_items;
  uint64_t m_dropped = 0;
};

}  // namespace NetLib
