// `gorse db FILE [--key-from-settings FILE] tables|schema TABLE|query SQL|check|recover`: looks
// into a player's encrypted database with the configured key. The file is opened read-only and
// query-only, and every statement is checked before it runs: nothing that writes, rekeys or
// attaches gets through. Rows stream out as they are read (bounded by --limit and
// --time-limit). Only `recover` writes: it plays back the journal of an interrupted write.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "apps/gorse/Command.h"
#include "apps/gorse/FileChecks.h"
#include "apps/gorse/ToolSettings.h"
#include "db/HotJournal.h"
#include "db/SQLiteBasic.h"
#include "db/SQLiteCommand.h"
#include "db/SQLiteConnection.h"
#include "db/SQLiteDatabase.h"
#include "platform/engine/Log.h"
#include "protect/Utf8.h"

namespace {

using namespace gorse::cli;
using namespace SQLiteHelper;

struct DbOptions {
  std::string file;
  std::string settings;
  std::string action;
  std::string table;
  std::string sql;
  bool json = false;
  int64_t limit = -1;        // rows; -1: all
  double timeLimit = 30;     // seconds per statement; 0: none
};

int Fail(const DbOptions& opts, int code, std::string_view message) {
  fmt::print(stderr, "gorse db {}: {}: {}\n", opts.action, opts.file, message);
  return code;
}

// A statement the tool will not run, or one stopped by a limit: said as is, exit 1.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Two digits a byte, high half first: the bytes 0A FF become x'0AFF', and an empty blob becomes
// x''.
std::string Hex(const Blob& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "x'";
  for (std::byte b : bytes) {
    out.push_back(kHex[static_cast<unsigned>(b) >> 4]);
    out.push_back(kHex[static_cast<unsigned>(b) & 0xF]);
  }
  out.push_back('\'');
  return out;
}

// Text that is not valid UTF-8 goes through Utf8::Sanitize, so the output can differ from the
// stored bytes. The final std::get relies on Blob being the one alternative left; another type
// added to SQLiteValue would make it throw.
std::string ValueText(const SQLiteValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return "NULL";
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return fmt::format("{}", *d);
  if (const auto* s = std::get_if<std::string>(&value)) return Utf8::IsValid(*s) ? *s : Utf8::Sanitize(*s);
  return Hex(std::get<Blob>(value));
}

// ---- output: rows are printed as they come, never all held --------------------------------

class RowSink {
 public:
  virtual ~RowSink() = default;
  // Stream calls Begin once before the first step, then Row for each row it passes on, then End
  // with the row count. The note is empty only when the statement ran to its end.
  virtual void Begin(const std::vector<std::string>& names) = 0;
  virtual void Row(const std::vector<SQLiteValue>& row) = 0;
  virtual void End(int64_t rows, std::string_view note) = 0;
};

// Column widths come from the first rows; later, wider cells simply stretch their line.
class TableSink : public RowSink {
 public:
  void Begin(const std::vector<std::string>& names) override {
    m_names = names;
    m_widths.assign(names.size(), 0);
    for (size_t c = 0; c < names.size(); ++c) m_widths[c] = names[c].size();
  }
  void Row(const std::vector<SQLiteValue>& row) override {
    std::vector<std::string> cells;
    cells.reserve(row.size());
    for (const auto& v : row) cells.push_back(ValueText(v));
    // Once the widths are fixed, rows are printed directly; until then they wait in m_pending. The
    // 200th row triggers Start, so row 201 is the first that does not wait.
    if (m_started) return Line(cells);
    for (size_t c = 0; c < cells.size() && c < m_widths.size(); ++c) m_widths[c] = std::max(m_widths[c], cells[c].size());
    m_pending.push_back(std::move(cells));
    if (m_pending.size() >= kWidthRows) Start();
  }
  void End(int64_t rows, std::string_view note) override {
    // A result under 200 rows has not been printed yet, and one with no rows still gets its header
    // here.
    if (!m_started) Start();
    fmt::print("({} row{}{}{})\n", rows, rows == 1 ? "" : "s", note.empty() ? "" : ", ", note);
    std::fflush(stdout);
  }

 private:
  static constexpr size_t kWidthRows = 200;
  void Start() {
    m_started = true;
    Line(m_names);
    std::string rule;
    // The rule lines up with the " | " separators: widths 4 and 2 give -----+---.
    for (size_t c = 0; c < m_widths.size(); ++c) rule += (c > 0 ? "-+-" : "") + std::string(m_widths[c], '-');
    fmt::print("{}\n", rule);
    for (const auto& cells : m_pending) Line(cells);
    m_pending.clear();
  }
  void Line(const std::vector<std::string>& values) {
    std::string text;
    for (size_t c = 0; c < values.size(); ++c) {
      if (c > 0) text += " | ";
      text += fmt::format("{:<{}}", values[c], c < m_widths.size() ? m_widths[c] : 0);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    fmt::print("{}\n", text);
  }
  std::vector<std::string> m_names;
  std::vector<size_t> m_widths;
  std::vector<std::vector<std::string>> m_pending;
  bool m_started = false;
};

// One JSON array of objects; a note (limit reached) goes to stderr so stdout stays valid JSON.
class JsonSink : public RowSink {
 public:
  void Begin(const std::vector<std::string>& names) override {
    m_names = names;
    fmt::print("[");
  }
  void Row(const std::vector<SQLiteValue>& row) override {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    auto string = [&](const std::string& s) {
      std::string valid = Utf8::IsValid(s) ? s : Utf8::Sanitize(s);
      writer.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
    };
    writer.StartObject();
    for (size_t c = 0; c < row.size() && c < m_names.size(); ++c) {
      string(m_names[c]);
      const SQLiteValue& v = row[c];
      if (std::holds_alternative<std::monostate>(v)) writer.Null();
      else if (const auto* i = std::get_if<int64_t>(&v)) writer.Int64(*i);
      else if (const auto* d = std::get_if<double>(&v)) writer.Double(*d);
      else if (const auto* s = std::get_if<std::string>(&v)) string(*s);
      else string(Hex(std::get<Blob>(v)));
    }
    writer.EndObject();
    // Each object is built in its own buffer and printed at once, so memory use does not grow with
    // the number of rows. The comma goes before each object but the first.
    fmt::print("{}{}", m_first ? "" : ",", std::string_view(buffer.GetString(), buffer.GetSize()));
    m_first = false;
  }
  void End(int64_t rows, std::string_view note) override {
    fmt::print("]\n");
    std::fflush(stdout);
    // Only the --limit note is printed here. "stopped" and "stopped by an error" do not match,
    // because Stream throws right after them and RunDb prints that message.
    if (note.rfind("stopped at", 0) == 0) fmt::print(stderr, "gorse db: {} rows, {}\n", rows, note);
  }

 private:
  std::vector<std::string> m_names;
  bool m_first = true;
};

// Each statement needs a new sink, since Begin does not reset m_started or m_first. Callers
// dereference the result inside the call to Stream, which keeps the sink alive until Stream
// returns.
std::unique_ptr<RowSink> SinkFor(const DbOptions& opts) {
  if (opts.json) return std::make_unique<JsonSink>();
  return std::make_unique<TableSink>();
}

// ---- statements: checked before they run, bounded while they run -------------------------

struct Guard {
  std::string refusal;
};

int Authorize(void* data, int action, const char* arg1, const char* arg2, const char*, const char*) {
  auto* guard = static_cast<Guard*>(data);
  if (action == SQLITE_PRAGMA && arg1) {
    std::string name(arg1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // The key pragmas act while the statement is compiled and answer "ok" whatever happened.
    if (name == "key" || name.rfind("rekey", 0) == 0 || name == "hexkey" || name == "hexrekey" ||
        name == "textkey" || name == "textrekey") {
      guard->refusal = fmt::format("PRAGMA {} is refused: gorse db opens the file read-only and never changes its key",
                                   name);
      return SQLITE_DENY;
    }
    const bool codec = name.rfind("cipher", 0) == 0 || name.find("kdf_iter") != std::string::npos;
    if ((codec && arg2) || name == "cipher_migrate") {
      guard->refusal = fmt::format("PRAGMA {}{} is refused: the cipher settings of the open file are fixed", name,
                                   arg2 ? " = ..." : "");
      return SQLITE_DENY;
    }
  }
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) {
    guard->refusal = "ATTACH and DETACH are refused: gorse db reads FILE and nothing else";
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

struct Deadline {
  std::chrono::steady_clock::time_point at;
  bool armed = false;
  // Stays set once the time is up, and lets Stream tell its own interruption from another
  // SQLITE_INTERRUPT.
  bool hit = false;
};

// Progress handler: a nonzero result makes the running sqlite3_step return SQLITE_INTERRUPT. With
// --time-limit 0, armed stays false and the result is 0.
int CheckDeadline(void* data) {
  auto* d = static_cast<Deadline*>(data);
  if (d->armed && std::chrono::steady_clock::now() >= d->at) d->hit = true;
  return d->hit ? 1 : 0;
}

// Runs one statement, giving each row to sink. Returns the number of rows given.
int64_t Stream(SQLiteConnection& conn, const DbOptions& opts, std::string_view sql, RowSink& sink,
               std::string_view bindText = {}) {
  sqlite3* db = conn.Handle();
  Guard guard;
  // The connection outlives this call but guard does not, so the authorizer is cleared both after
  // a failed prepare and after a good one.
  sqlite3_set_authorizer(db, &Authorize, &guard);
  StatementHandle stmt;
  try {
    stmt = SQLiteBasic::Prepare2(db, sql);
  } catch (const SQLiteException&) {
    sqlite3_set_authorizer(db, nullptr, nullptr);
    if (!guard.refusal.empty()) throw Refused(guard.refusal);
    throw;
  }
  sqlite3_set_authorizer(db, nullptr, nullptr);
  // VACUUM INTO would create its target before query_only stops it: refuse before it runs.
  if (!sqlite3_stmt_readonly(stmt.get()))
    throw Refused("the statement would write (gorse db only reads: use SELECT, or PRAGMA that only report)");
  // An empty bindText binds nothing, and SQLite reads an unbound ?1 as NULL.
  if (!bindText.empty()) SQLiteBasic::BindText(stmt.get(), 1, bindText);

  Deadline deadline;
  if (opts.timeLimit > 0) {
    deadline.armed = true;
    deadline.at = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(opts.timeLimit));
  }
  // SQLite calls the handler about every 1000 virtual machine instructions, so a query that yields
  // no rows for a long time is stopped too. The clock starts before the first step and also covers
  // the time spent printing.
  sqlite3_progress_handler(db, 1000, &CheckDeadline, &deadline);
  struct Unhook {
    sqlite3* db;
    // Runs on every way out, exceptions included. unhook is declared after deadline and so
    // destroyed first, which keeps the connection from holding a pointer to a dead object.
    ~Unhook() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
  } unhook{db};

  const int columns = sqlite3_column_count(stmt.get());
  std::vector<std::string> names;
  for (int c = 0; c < columns; ++c) names.emplace_back(sqlite3_column_name(stmt.get(), c));
  sink.Begin(names);
  int64_t rows = 0;
  std::vector<SQLiteValue> row(static_cast<size_t>(columns));
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    // The test comes after a step has produced one more row, so the note means rows were left out.
    // With --limit 2, a result of exactly 2 rows ends through SQLITE_DONE with no note, and one of
    // 3 rows stops here with rows at 2.
    if (opts.limit >= 0 && rows == opts.limit) {
      sink.End(rows, fmt::format("stopped at --limit {}", opts.limit));
      return rows;
    }
    for (int c = 0; c < columns; ++c) row[static_cast<size_t>(c)] = SQLiteBasic::ReadColumn(stmt.get(), c);
    sink.Row(row);
    ++rows;
  }
  if (rc == SQLITE_DONE) {
    sink.End(rows, "");
    return rows;
  }
  if (rc == SQLITE_INTERRUPT && deadline.hit) {
    // End comes before the throw so that output already begun is finished: the JSON array gets its
    // bracket and waiting table rows are printed.
    sink.End(rows, "stopped");
    throw Refused(fmt::format("stopped after the time limit of {} s (--time-limit SECONDS, 0 for none)", opts.timeLimit));
  }
  sink.End(rows, "stopped by an error");
  SQLiteBasic::Throw(db, rc, sql);
}

// Every row's first column, as text (for the pragmas that report problems one per row).
std::vector<std::string> Lines(SQLiteConnection& conn, std::string_view sql) {
  // Bypasses Stream, so neither the authorizer nor --limit and --time-limit apply; meant for fixed
  // statements, not for the user's SQL.
  SQLiteCommand command(conn, std::string(sql));
  QueryData data = command.ExecuteQuery();
  std::vector<std::string> out;
  for (int32_t r = 0; r < data.Rows; ++r) out.push_back(ValueText(data.GetData(r, 0)));
  return out;
}

// After a failure: the page HMACs tell a damaged file from a bad statement.
std::string DamageNote(SQLiteConnection& conn) {
  try {
    // No problem rows gives an empty note, and the caller's message stays as it is. With 3
    // problems, the note quotes the first and adds "and 2 more".
    auto problems = Lines(conn, "PRAGMA cipher_integrity_check");
    if (problems.empty()) return {};
    return fmt::format("; the file is damaged: {}{} (see `gorse db FILE check`)", problems[0],
                       problems.size() > 1 ? fmt::format(" and {} more", problems.size() - 1) : "");
  } catch (const std::exception&) {
    // A check that cannot run must not hide the error being reported.
    return {};
  }
}

// ---- actions ------------------------------------------------------------------------------

int RunTables(const DbOptions& opts, SQLiteConnection& conn) {
  // Leaves out SQLite's internal tables such as sqlite_sequence; schema still finds those by name.
  Stream(conn, opts, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
         *SinkFor(opts));
  return kExitOk;
}

int RunSchema(const DbOptions& opts, SQLiteConnection& conn) {
  struct First : RowSink {
    std::string sql;
    bool found = false;
    void Begin(const std::vector<std::string>&) override {}
    void Row(const std::vector<SQLiteValue>& row) override {
      found = true;
      sql = ValueText(row.at(0));
    }
    void End(int64_t, std::string_view) override {}
  } create;
  // The name is bound as a parameter, so quotes in it need no escaping. The comparison is
  // case-sensitive: Players does not find a table created as players.
  Stream(conn, opts, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", create, opts.table);
  if (!create.found) return Fail(opts, kExitFailure, fmt::format("no table named {}", opts.table));
  // With --json, stdout carries one array only, so the CREATE text is left out.
  if (!opts.json) fmt::print("{}\n\n", create.sql);
  Stream(conn, opts, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)", *SinkFor(opts),
         opts.table);
  return kExitOk;
}

// The two checks have separate handlers so that the second still runs when the first fails; either
// one failing gives kExitFailure.
int RunCheck(SQLiteConnection& conn) {
  bool ok = true;
  bool hmacFailed = false;
  try {
    auto cipher = Lines(conn, "PRAGMA cipher_integrity_check");
    // cipher_integrity_check gives no rows when it finds nothing wrong, whereas integrity_check
    // gives a single row reading ok.
    if (cipher.empty()) {
      fmt::print("cipher_integrity_check: ok\n");
    } else {
      ok = false;
      hmacFailed = true;
      fmt::print("cipher_integrity_check: {} problem{}\n", cipher.size(), cipher.size() == 1 ? "" : "s");
      for (const auto& line : cipher) fmt::print("  {}\n", line);
    }
  } catch (const SQLiteException& e) {
    ok = false;
    fmt::print("cipher_integrity_check: could not run: {}\n", e.Message());
  }
  try {
    auto pages = Lines(conn, "PRAGMA integrity_check");
    if (pages.size() == 1 && pages[0] == "ok") {
      fmt::print("integrity_check: ok\n");
    } else {
      ok = false;
      fmt::print("integrity_check:\n");
      for (const auto& line : pages) fmt::print("  {}\n", line);
    }
  } catch (const SQLiteException& e) {
    ok = false;
    fmt::print("integrity_check: could not run: {}{}\n", e.Message(),
               hmacFailed ? " (pages that fail their HMAC check cannot be read)" : "");
  }
  return ok ? kExitOk : kExitFailure;
}

int RunRecover(const DbOptions& opts) {
  HotJournal::Report report = HotJournal::Recover(opts.file, SQLiteDatabase::Password());
  // NothingToDo counts as success, so recover can be run on a file that needs none.
  switch (report.outcome) {
    case HotJournal::Outcome::NothingToDo:
    case HotJournal::Outcome::Recovered: fmt::print("{}\n", report.message); return kExitOk;
    default: return Fail(opts, kExitFailure, report.message);
  }
}

int RunDb(const DbOptions& opts) {
  engine::Log::SetConsoleOutput(false);
  // The database key is DB_PASSWORD when set, else the scrambler key, which must then be valid.
  if (int status = LoadToolSettings("db", opts.settings, {}); status != kExitOk) return status;
  // Has to follow the first load, as the settings file may be what sets DB_PASSWORD.
  if (Settings::Instance().GetSecret("DB_PASSWORD", "").empty()) {
    if (int status = LoadToolSettings("db", "", {ProtectSettings::kCryptKeyName}); status != kExitOk) return status;
  }
  if (std::string why = WhyNotAFile(opts.file); !why.empty()) return Fail(opts, kExitUsage, why);
  // Goes before the open below, which fails while an interrupted write's journal is waiting.
  if (opts.action == "recover") return RunRecover(opts);

  std::unique_ptr<SQLiteConnection> conn;
  try {
    SQLiteConfig config(opts.file, SQLiteOpenFlags::ReadOnly, false, SQLiteDatabase::Password(), {},
                        [](SQLiteConnection& c) { SQLiteCommand::ExecuteNonQuery(c, "PRAGMA query_only = 1"); },
                        std::nullopt);
    conn = std::make_unique<SQLiteConnection>(config);
  } catch (const SQLiteException& e) {
    // SQLite answers a read-only open this way when a journal must be rolled back first. The same
    // result without a journal has another cause and falls through to the plain message.
    if (e.GetResult() == Result::ReadOnly && HotJournal::Present(opts.file))
      return Fail(opts, kExitFailure,
                  fmt::format("the file needs recovery: {} holds a write that was interrupted (a killed game), which "
                              "only a read-write open can roll back. Run `gorse db {} recover` (it plays the journal "
                              "back, as the game's next start would).",
                              HotJournal::JournalPath(opts.file), opts.file));
    // With a wrong key the first page decrypts to noise, which looks the same as a file that is no
    // database, so the message names both.
    if (e.GetResult() == Result::NonDBFile || e.GetResult() == Result::Corrupt) {
      return Fail(opts, kExitFailure,
                  fmt::format("cannot read the database: wrong key, or not a database encrypted with it ({}). "
                              "Give the game's settings with --key-from-settings FILE (CRYPT_KEY or DB_PASSWORD).",
                              ResultName(e.GetResult())));
    }
    return Fail(opts, kExitFailure, e.what());
  } catch (const std::exception& e) {
    return Fail(opts, kExitFailure, e.what());
  }

  try {
    if (opts.action == "tables") return RunTables(opts, *conn);
    if (opts.action == "schema") return RunSchema(opts, *conn);
    if (opts.action == "check") return RunCheck(*conn);
    if (opts.action == "query") {
      Stream(*conn, opts, opts.sql, *SinkFor(opts));
      return kExitOk;
    }
  } catch (const Refused& e) {
    // Refused derives from std::runtime_error, so its handler stands first. In the general handler
    // a refusal would also run DamageNote, a check over the whole file.
    return Fail(opts, kExitFailure, e.what());
  } catch (const std::exception& e) {
    return Fail(opts, kExitFailure, std::string(e.what()) + DamageNote(*conn));
  }
  return Fail(opts, kExitUsage, "choose tables, schema TABLE, query SQL, check or recover");
}

gorse::cli::CommandRegistration registration{"db", [](CLI::App& app) {
  auto opts = std::make_shared<DbOptions>();
  auto* cmd = app.add_subcommand("db", "Inspect an encrypted database (read-only): tables, schema, query, check, recover");
  cmd->add_option("FILE", opts->file, "Database file")->required();
  cmd->add_option("--key-from-settings", opts->settings,
                  "Settings file (JSON) with the key: CRYPT_KEY, or DB_PASSWORD when the game overrides it");
  cmd->add_flag("--json", opts->json, "Rows as a JSON array of objects (blobs as x'HEX' text)");
  cmd->add_option("--limit", opts->limit, "Print at most N rows")->check(CLI::NonNegativeNumber);
  // The upper bound of one day also keeps the conversion to clock ticks in Stream far from
  // overflow: in nanoseconds it is 8.64e13, against about 9.2e18 for a signed 64-bit count.
  cmd->add_option("--time-limit", opts->timeLimit, "Stop a statement after SECONDS (default 30; 0: no limit)")
      ->check(CLI::Range(0.0, 86400.0));
  // Subcommands copy this setting when they are created, so it comes before them. It lets the
  // options above follow the action, as in gorse db FILE tables --json.
  cmd->fallthrough();
  cmd->require_subcommand(1);
  cmd->add_subcommand("tables", "List the tables")->callback([opts] { opts->action = "tables"; });
  auto* schema = cmd->add_subcommand("schema", "Show a table's CREATE statement and columns");
  schema->add_option("TABLE", opts->table, "Table name")->required();
  schema->callback([opts] { opts->action = "schema"; });
  auto* query = cmd->add_subcommand("query", "Run one read-only SQL statement and print its rows as they come");
  query->add_option("SQL", opts->sql, "The query")->required();
  query->callback([opts] { opts->action = "query"; });
  cmd->add_subcommand("check", "PRAGMA cipher_integrity_check (page HMACs) and integrity_check")->callback([opts] {
    opts->action = "check";
  });
  cmd->add_subcommand("recover", "Play back the journal of an interrupted write (tried on a copy first); the one "
                                 "action that writes FILE")
      ->callback([opts] { opts->action = "recover"; });
  return [opts] { return RunDb(*opts); };
}};

}  // namespace
