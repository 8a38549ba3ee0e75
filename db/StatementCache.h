// The prepared statements of one connection, kept per SQL text so that a repeated statement
// is not compiled again. Bounded: the least recently used idle statement is finalized first.
// Owned by its connection and used on that connection's thread only.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/SQLiteBasic.h"

namespace SQLiteHelper {

class StatementCache;

// A statement lent for one execution. Returned to the cache (reset, bindings cleared) or
// finalized when the lease ends.
class CachedStatement {
 public:
  CachedStatement() = default;
  CachedStatement(CachedStatement&& other) noexcept { *this = std::move(other); }
  CachedStatement& operator=(CachedStatement&& other) noexcept;
  ~CachedStatement() { Return(); }

  sqlite3_stmt* get() const { return m_stmt; }
  explicit operator bool() const { return m_stmt != nullptr; }

 private:
  friend class StatementCache;
  void Return() noexcept;

  sqlite3_stmt* m_stmt = nullptr;
  StatementCache* m_cache = nullptr;  // null: m_owned holds the statement
  void* m_entry = nullptr;            // the cache's entry, valid while m_generation matches
  uint64_t m_generation = 0;
  StatementHandle m_owned;
};

class StatementCache {
 public:
  static constexpr size_t kDefaultCapacity = 64;

  explicit StatementCache(size_t capacity = kDefaultCapacity) : m_capacity(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { Clear(); }

  // A cached statement for sql, or one compiled now (and cached). When the cached one is
  // already lent out (a nested use of the same text), a private one is compiled for the lease.
  CachedStatement Acquire(sqlite3* db, std::string_view sql);
  // Compiles a statement that is never cached (texts that must not stay in memory).
  static CachedStatement Uncached(sqlite3* db, std::string_view sql);

  // Finalizes every statement; required before the connection closes.
  void Clear() noexcept;
  void SetCapacity(size_t capacity);
  size_t Size() const { return m_entries.size(); }
  size_t Capacity() const { return m_capacity; }
  // How many statements were compiled for Acquire (for tests and the benchmark).
  size_t Compilations() const { return m_compilations; }

 private:
  friend class CachedStatement;
  struct Entry {
    std::string sql;
    StatementHandle stmt;
    bool lent = false;
  };
  void Release(void* entry, uint64_t generation) noexcept;
  void Trim() noexcept;
  CachedStatement Lend(Entry& entry);

  size_t m_capacity;
  size_t m_compilations = 0;
  std::list<Entry> m_entries;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> m_bySql;  // keys view Entry::sql
  // Lent entries are never trimmed; only Clear() removes them, and it moves the generation on
  // so that a lease outliving it does not touch freed memory.
  uint64_t m_generation = 1;
};

}  // namespace SQLiteHelper
