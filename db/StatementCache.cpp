/*
 * Keeps compiled statements in a list ordered by use, with a map from SQL text to list node.
 * Acquire lends a hit, or compiles and inserts a miss; the lease calls Release when it ends, which
 * makes the entry idle again. Trim drops idle entries from the back, so the list may exceed its
 * capacity while statements are lent.
 */
#include "db/StatementCache.h"

namespace SQLiteHelper {

// Gives back the statement already held before taking the other's, then nulls the other's cache
// pointer so that its destructor releases nothing.
CachedStatement& CachedStatement::operator=(CachedStatement&& other) noexcept {
  if (this != &other) {
    Return();
    m_stmt = other.m_stmt;
    m_cache = other.m_cache;
    m_entry = other.m_entry;
    m_generation = other.m_generation;
    m_owned = std::move(other.m_owned);
    other.m_stmt = nullptr;
    other.m_cache = nullptr;
  }
  return *this;
}

void CachedStatement::Return() noexcept {
  if (m_cache != nullptr && m_entry != nullptr) m_cache->Release(m_entry, m_generation);
  m_owned.reset();
  m_stmt = nullptr;
  m_cache = nullptr;
  m_entry = nullptr;
}

CachedStatement StatementCache::Lend(Entry& entry) {
  entry.lent = true;
  CachedStatement lease;
  lease.m_stmt = entry.stmt.get();
  lease.m_cache = this;
  lease.m_entry = &entry;
  lease.m_generation = m_generation;
  return lease;
}

CachedStatement StatementCache::Acquire(sqlite3* db, std::string_view sql) {
  // The same text as last time is the common case (a loop of inserts): no hashing.
  if (!m_entries.empty()) {
    Entry& front = m_entries.front();
    if (!front.lent && front.sql == sql) return Lend(front);
  }
  auto found = m_bySql.find(sql);
  if (found != m_bySql.end()) {
    auto it = found->second;
    if (!it->lent) {
      // splice relinks the node without moving the Entry, so the iterator and the string view in
      // m_bySql stay valid.
      m_entries.splice(m_entries.begin(), m_entries, it);
      return Lend(*it);
    }
    return Uncached(db, sql);
  }
  StatementHandle stmt = SQLiteBasic::Prepare2(db, sql);
  ++m_compilations;
  if (m_capacity == 0) {
    CachedStatement lease;
    lease.m_owned = std::move(stmt);
    lease.m_stmt = lease.m_owned.get();
    return lease;
  }
  m_entries.push_front(Entry{std::string(sql), std::move(stmt), false});
  auto it = m_entries.begin();
  m_bySql.emplace(std::string_view(it->sql), it);
  CachedStatement lease = Lend(*it);
  // Runs after Lend because Trim skips lent entries; an idle new entry could be finalized here if
  // all the others were lent.
  Trim();
  return lease;
}

CachedStatement StatementCache::Uncached(sqlite3* db, std::string_view sql) {
  CachedStatement lease;
  lease.m_owned = SQLiteBasic::Prepare2(db, sql);
  lease.m_stmt = lease.m_owned.get();
  return lease;
}

void StatementCache::Release(void* entry, uint64_t generation) noexcept {
  if (generation != m_generation) return;  // cleared while lent: Clear() finalized it already
  Entry& e = *static_cast<Entry*>(entry);
  // reset repeats the last step's error; the caller has already seen it.
  sqlite3_reset(e.stmt.get());
  sqlite3_clear_bindings(e.stmt.get());
  e.lent = false;
  if (m_entries.size() > m_capacity) Trim();
}

void StatementCache::Trim() noexcept {
  auto it = m_entries.end();
  while (m_entries.size() > m_capacity && it != m_entries.begin()) {
    --it;
    if (it->lent) continue;
    // The key views it->sql, so it must go before the entry that owns the text.
    m_bySql.erase(std::string_view(it->sql));
    it = m_entries.erase(it);
  }
}

void StatementCache::Clear() noexcept {
  m_bySql.clear();
  m_entries.clear();
  ++m_generation;
}

void StatementCache::SetCapacity(size_t capacity) {
  m_capacity = capacity;
  Trim();
}

}  // namespace SQLiteHelper
