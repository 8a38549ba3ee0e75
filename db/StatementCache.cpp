#include "db/StatementCache.h"

namespace SQLiteHelper {

CachedStatement& CachedStatement::operator=(CachedStatement&& other) noexcept {
  if (this != &other) {
    Return();
    m_stmt = other.m_stmt;
    m_cache = other.m_cache;
    m_owned = std::move(other.m_owned);
    other.m_stmt = nullptr;
    other.m_cache = nullptr;
  }
  return *this;
}

void CachedStatement::Return() noexcept {
  if (m_cache != nullptr && m_stmt != nullptr) m_cache->Release(m_stmt);
  m_owned.reset();
  m_stmt = nullptr;
  m_cache = nullptr;
}

CachedStatement StatementCache::Acquire(sqlite3* db, std::string_view sql) {
  CachedStatement lease;
  auto found = m_bySql.find(sql);
  if (found != m_bySql.end()) {
    auto it = found->second;
    if (!it->lent) {
      it->lent = true;
      m_entries.splice(m_entries.begin(), m_entries, it);
      lease.m_stmt = it->stmt.get();
      lease.m_cache = this;
      return lease;
    }
    lease.m_owned = SQLiteBasic::Prepare2(db, sql);
    lease.m_stmt = lease.m_owned.get();
    return lease;
  }
  StatementHandle stmt = SQLiteBasic::Prepare2(db, sql);
  ++m_compilations;
  if (m_capacity == 0) {
    lease.m_owned = std::move(stmt);
    lease.m_stmt = lease.m_owned.get();
    return lease;
  }
  m_entries.push_front(Entry{std::string(sql), std::move(stmt), true});
  auto it = m_entries.begin();
  m_bySql.emplace(std::string_view(it->sql), it);
  m_byStmt.emplace(it->stmt.get(), it);
  lease.m_stmt = it->stmt.get();
  lease.m_cache = this;
  Trim();
  return lease;
}

CachedStatement StatementCache::Uncached(sqlite3* db, std::string_view sql) {
  CachedStatement lease;
  lease.m_owned = SQLiteBasic::Prepare2(db, sql);
  lease.m_stmt = lease.m_owned.get();
  return lease;
}

void StatementCache::Release(sqlite3_stmt* stmt) noexcept {
  auto found = m_byStmt.find(stmt);
  if (found == m_byStmt.end()) return;  // cleared while lent: Clear() finalized it already
  // reset repeats the last step's error; the caller has already seen it.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  found->second->lent = false;
  Trim();
}

void StatementCache::Trim() noexcept {
  auto it = m_entries.end();
  while (m_entries.size() > m_capacity && it != m_entries.begin()) {
    --it;
    if (it->lent) continue;
    m_bySql.erase(std::string_view(it->sql));
    m_byStmt.erase(it->stmt.get());
    it = m_entries.erase(it);
  }
}

void StatementCache::Clear() noexcept {
  m_bySql.clear();
  m_byStmt.clear();
  m_entries.clear();
}

void StatementCache::SetCapacity(size_t capacity) {
  m_capacity = capacity;
  Trim();
}

}  // namespace SQLiteHelper
