// The database facade against bare sqlite3 prepared statements on the same SQLCipher build:
// 1000-row inserts in one transaction, an indexed point query, and the cost of opening with
// the default key derivation. Prints facade/raw ratios after the runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "boot/core/Settings.h"
#include "db/SQLiteDatabase.h"
#include "platform/engine/Application.h"
#include "platform/engine/Log.h"
#include "protect/ProtectSettings.h"
#include "tests/support/TempDir.h"

namespace {

using namespace SQLiteHelper;

// SQLCipher takes a key in the x'...' form as the key itself and skips the passphrase derivation,
// so opening costs little in the benchmarks that measure statements.
const std::string kRawKey = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";
constexpr int kRowsPerTxn = 1000;
constexpr int kQueryRows = 10000;

gorse::test::TempDir& Dir() {
  static gorse::test::TempDir dir;
  return dir;
}

// SQLITE_DONE and SQLITE_ROW are the normal results of a step, so they pass along with SQLITE_OK.
// Anything else aborts the whole program, since timings taken after a failed statement would mean
// nothing.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
  }
}

// Opens or creates the file, sets the key and proves that it works. The caller owns the connection
// and closes it.
sqlite3* OpenBare(const std::string& path, const std::string& key) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db, "open");
  // Same quoting as the connection: the raw-key text contains quotes to double.
  std::string quoted;
  for (char c : key) {
    quoted.push_back(c);
    if (c == '\'') quoted.push_back('\'');
  }
  // The key has to be set before anything touches the database pages.
  Check(sqlite3_exec(db, ("PRAGMA key = '" + quoted + "'").c_str(), nullptr, nullptr, nullptr), db, "key");
  // Setting the key doesn't check it. Reading the schema makes SQLCipher decrypt the first page,
  // so a wrong key fails here and not in the middle of a measurement. On a database with pages it
  // also forces the key derivation, which the open benchmarks rely on.
  Check(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), db, "verify");
  return db;
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// A single INTEGER primary key is an alias of the rowid in SQLite, so a lookup by id walks the
// table's own tree and needs no separate index.
const char* kCreate = "CREATE TABLE IF NOT EXISTS items(id INTEGER NOT NULL, name TEXT, score REAL, PRIMARY KEY(id))";
// Named parameters are numbered by first appearance, which is why the raw code binds :id as 1,
// :name as 2 and :score as 3.
const char* kInsert = "INSERT INTO items VALUES(:id, :name, :score)";
const char* kSelect = "SELECT id, name, score FROM items WHERE id = :id";

// The raw side of the insert comparison: one statement is prepared once and then bound, stepped
// and reset for each row.
void BM_InsertTxn_Raw(benchmark::State& state) {
  sqlite3* db = OpenBare((Dir() / "raw_insert.db").string(), kRawKey);
  // Without waits for the disk, the time shows the cost of the calls and not that of the storage.
  // The facade runs set the same.
  Exec(db, "PRAGMA synchronous = OFF");
  Exec(db, kCreate);
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr), db, "prepare");
  const std::string name = "item name";
  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration inserts ids 0 to 999 again, so the old rows have to go or the primary key
    // would reject them. This happens with the timer paused.
    Exec(db, "DELETE FROM items");
    state.ResumeTiming();
    Exec(db, "BEGIN");
    for (int i = 0; i < kRowsPerTxn; ++i) {
      sqlite3_bind_int64(stmt, 1, i);
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text at each bind.
      sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(stmt, 3, i * 0.5);
      Check(sqlite3_step(stmt), db, "step");
      // A statement has to be reset before it can be bound and stepped again.
      sqlite3_reset(stmt);
    }
    Exec(db, "COMMIT");
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  state.SetItemsProcessed(state.iterations() * kRowsPerTxn);
}

// Does the same work as BM_InsertTxn_Raw through the facade. The three parameter objects are
// created once and changed in place, so their allocation isn't part of the loop.
void BM_InsertTxn_Facade(benchmark::State& state) {
  SQLiteDatabase db((Dir() / "facade_insert.db").string());
  db.Execute("PRAGMA synchronous = OFF");
  db.Execute(kCreate);
  auto id = std::make_shared<SQLiteInt64Parameter>(":id", 0);
  auto name = std::make_shared<SQLiteTextParameter>(":name", "item name");
  auto score = std::make_shared<SQLiteRealParameter>(":score", 0.0);
  // The list shares the objects with id, name and score, so a SetParameter call is seen by the
  // next Execute without building the list again.
  const ParameterList params{id, name, score};
  for (auto _ : state) {
    state.PauseTiming();
    db.Execute("DELETE FROM items");
    state.ResumeTiming();
    bool ok = db.Transaction([&] {
      for (int i = 0; i < kRowsPerTxn; ++i) {
        id->SetParameter(i);
        score->SetParameter(i * 0.5);
        // An insert has to change exactly one row. Any other count ends the callback with false,
        // and the benchmark is then marked as failed.
        if (db.Execute(kInsert, params) != 1) return false;
      }
      return true;
    });
    if (!ok) state.SkipWithError("facade insert failed");
  }
  state.SetItemsProcessed(state.iterations() * kRowsPerTxn);
}

// As a script writes it: fresh parameter objects for every row.
void BM_InsertTxn_FacadeNewParams(benchmark::State& state) {
  SQLiteDatabase db((Dir() / "facade_insert2.db").string());
  db.Execute("PRAGMA synchronous = OFF");
  db.Execute(kCreate);
  for (auto _ : state) {
    state.PauseTiming();
    db.Execute("DELETE FROM items");
    state.ResumeTiming();
    bool ok = db.Transaction([&] {
      for (int i = 0; i < kRowsPerTxn; ++i) {
        // Three new parameter objects and a new list per row. The gap between this benchmark and
        // BM_InsertTxn_Facade is the price of creating them.
        if (db.Execute(kInsert, {db.CreateInt64Parameter(":id", i), db.CreateTextParameter(":name", "item name"),
                                 db.CreateRealParameter(":score", i * 0.5)}) != 1)
          return false;
      }
      return true;
    });
    if (!ok) state.SkipWithError("facade insert failed");
  }
  state.SetItemsProcessed(state.iterations() * kRowsPerTxn);
}

// Leaves exactly 10 000 rows with ids 0 to 9999, whatever the table held before. Both query
// benchmarks fill the same query.db, and repetitions fill it again, hence the CREATE IF NOT EXISTS
// and the DELETE. Row 42 gets the name "name 42" and the score 10.5.
void Fill(sqlite3* db) {
  Exec(db, kCreate);
  Exec(db, "DELETE FROM items");
  // One transaction for all rows; otherwise each insert would commit on its own and the fill would
  // take far longer.
  Exec(db, "BEGIN");
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr), db, "prepare");
  for (int i = 0; i < kQueryRows; ++i) {
    sqlite3_bind_int64(stmt, 1, i);
    std::string name = "name " + std::to_string(i);
    sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(stmt, 3, i * 0.25);
    Check(sqlite3_step(stmt), db, "fill");
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  Exec(db, "COMMIT");
}

void BM_IndexedQuery_Raw(benchmark::State& state) {
  const std::string path = (Dir() / "query.db").string();
  {
    // Filled by one connection and queried by a fresh one, as the facade run does.
    sqlite3* filler = OpenBare(path, kRawKey);
    Fill(filler);
    sqlite3_close_v2(filler);
  }
  sqlite3* db = OpenBare(path, kRawKey);
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr), db, "prepare");
  // The facade benchmark uses the same fixed seed, so both start on the same sequence of ids.
  std::minstd_rand rng(7);
  for (auto _ : state) {
    // The remainder lies between 0 and 9999, the ids that Fill wrote, so each query finds one row.
    sqlite3_bind_int64(stmt, 1, static_cast<int64_t>(rng() % kQueryRows));
    Check(sqlite3_step(stmt), db, "step");
    int64_t id = sqlite3_column_int64(stmt, 0);
    // The text is copied because SQLite's pointer is valid only until the statement is stepped,
    // reset or finalized. Copying all three columns also makes the raw side deliver a whole row,
    // as a caller would need.
    std::string name(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, 1)));
    double score = sqlite3_column_double(stmt, 2);
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(score);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
}

void BM_IndexedQuery_Facade(benchmark::State& state) {
  const std::string path = (Dir() / "query.db").string();
  {
    // The scope closes the filling connection before the facade opens the file. The file is
    // encrypted with kRawKey, so the password setting made in main has to hold the same key.
    sqlite3* db = OpenBare(path, kRawKey);
    Fill(db);
    sqlite3_close_v2(db);
  }
  SQLiteDatabase db(path);
  auto id = std::make_shared<SQLiteInt64Parameter>(":id", 0);
  const ParameterList params{id};
  std::minstd_rand rng(7);
  for (auto _ : state) {
    id->SetParameter(static_cast<int64_t>(rng() % kQueryRows));
    auto q = db.Query(kSelect, params);
    // The ids drawn all exist, so a missing result or a row count other than 1 means the query
    // itself failed.
    if (!q || q->Rows != 1) state.SkipWithError("facade query failed");
    benchmark::DoNotOptimize(q);
  }
}

// The ratios: raw and facade batches alternate inside one run, so that load from other work
// on the machine falls on both alike; the ratio is the median of the per-pair ratios.
double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes its own copy, so sorting leaves the caller's order alone. With an even count it returns
// the upper of the two middle values: 1.0, 1.2, 1.3, 1.5 gives index 2, which is 1.3. Empty input
// gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each iteration times one raw transaction and then one facade transaction with the same 1 000
// rows, each in a database of its own, and keeps the quotient. The benchmark's own time covers
// both sides and the deletes; the result is the counter.
void BM_Ratio_InsertTxn(benchmark::State& state) {
  sqlite3* raw = OpenBare((Dir() / "ratio_raw.db").string(), kRawKey);
  Exec(raw, "PRAGMA synchronous = OFF");
  Exec(raw, kCreate);
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(raw, kInsert, -1, &stmt, nullptr), raw, "prepare");
  SQLiteDatabase db((Dir() / "ratio_facade.db").string());
  db.Execute("PRAGMA synchronous = OFF");
  db.Execute(kCreate);
  auto id = std::make_shared<SQLiteInt64Parameter>(":id", 0);
  auto name = std::make_shared<SQLiteTextParameter>(":name", "item name");
  auto score = std::make_shared<SQLiteRealParameter>(":score", 0.0);
  const ParameterList params{id, name, score};
  const std::string text = "item name";
  std::vector<double> ratios;
  for (auto _ : state) {
    // Both tables are emptied before the first clock reading, so neither side's time includes the
    // delete.
    Exec(raw, "DELETE FROM items");
    db.Execute("DELETE FROM items");
    auto t0 = std::chrono::steady_clock::now();
    Exec(raw, "BEGIN");
    for (int i = 0; i < kRowsPerTxn; ++i) {
      sqlite3_bind_int64(stmt, 1, i);
      sqlite3_bind_text(stmt, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(stmt, 3, i * 0.5);
      Check(sqlite3_step(stmt), raw, "step");
      sqlite3_reset(stmt);
    }
    Exec(raw, "COMMIT");
    auto t1 = std::chrono::steady_clock::now();
    db.Transaction([&] {
      for (int i = 0; i < kRowsPerTxn; ++i) {
        id->SetParameter(i);
        score->SetParameter(i * 0.5);
        if (db.Execute(kInsert, params) != 1) return false;
      }
      return true;
    });
    auto t2 = std::chrono::steady_clock::now();
    // Facade time over raw time: 2.4 ms after 2.0 ms gives 1.2. Values above 1 mean the facade is
    // slower.
    ratios.push_back(Seconds(t2 - t1) / Seconds(t1 - t0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(raw);
  state.counters["facade/raw"] = Median(ratios);
}

// The query counterpart of BM_Ratio_InsertTxn. Both connections stay open on the same file and
// only read during the loop.
void BM_Ratio_IndexedQuery(benchmark::State& state) {
  const std::string path = (Dir() / "ratio_query.db").string();
  {
    sqlite3* filler = OpenBare(path, kRawKey);
    Fill(filler);
    sqlite3_close_v2(filler);
  }
  sqlite3* raw = OpenBare(path, kRawKey);
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(raw, kSelect, -1, &stmt, nullptr), raw, "prepare");
  SQLiteDatabase db(path);
  auto id = std::make_shared<SQLiteInt64Parameter>(":id", 0);
  const ParameterList params{id};
  // A single lookup is too short to time well by itself, so 200 are measured together and the
  // clock readings hardly count.
  constexpr int kBatch = 200;
  std::vector<double> ratios;
  // One generator feeds both sides, so the two batches of a pair look up different ids, drawn from
  // the same range.
  std::minstd_rand rng(7);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      sqlite3_bind_int64(stmt, 1, static_cast<int64_t>(rng() % kQueryRows));
      Check(sqlite3_step(stmt), raw, "step");
      int64_t rid = sqlite3_column_int64(stmt, 0);
      std::string rname(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                        static_cast<size_t>(sqlite3_column_bytes(stmt, 1)));
      double rscore = sqlite3_column_double(stmt, 2);
      benchmark::DoNotOptimize(rid);
      benchmark::DoNotOptimize(rname);
      benchmark::DoNotOptimize(rscore);
      sqlite3_reset(stmt);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      id->SetParameter(static_cast<int64_t>(rng() % kQueryRows));
      auto q = db.Query(kSelect, params);
      benchmark::DoNotOptimize(q);
    }
    auto t2 = std::chrono::steady_clock::now();
    ratios.push_back(Seconds(t2 - t1) / Seconds(t1 - t0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(raw);
  state.counters["facade/raw"] = Median(ratios);
}

// Measures opening, key derivation, the schema read in OpenBare and closing, with a passphrase in
// place of the raw key.
void BM_Open_Raw_DefaultKdf(benchmark::State& state) {
  const std::string path = (Dir() / "open_raw.db").string();
  {
    // An empty file needs no key at all; a page on disk makes every open derive the key.
    sqlite3* db = OpenBare(path, ProtectSettings::CryptKey());
    Exec(db, kCreate);
    sqlite3_close_v2(db);
  }
  for (auto _ : state) sqlite3_close_v2(OpenBare(path, ProtectSettings::CryptKey()));
}

// Changes the process-wide password setting for its own run, so the setting has to be put back
// before the next benchmark opens a facade database.
void BM_Open_Facade_DefaultKdf(benchmark::State& state) {
  Settings::Instance().Set(SQLiteDatabase::kPasswordSettingName, "");
  // A file of its own, created under the changed setting. The block ends the first connection
  // after the table is written, so the timed opens find a database that already has pages.
  const std::string path = (Dir() / "open_facade.db").string();
  { SQLiteDatabase first(path); first.Execute(kCreate); }
  for (auto _ : state) {
    // The object lives for one iteration, so its destruction is timed as well, just as the raw
    // loop includes sqlite3_close_v2.
    SQLiteDatabase db(path);
    if (!db.IsOpen()) state.SkipWithError("open failed");
  }
  // Restores the value set in main, which BM_Open_Facade_RawKey and any later facade database
  // depend on.
  Settings::Instance().Set(SQLiteDatabase::kPasswordSettingName, kRawKey);
}

// Opens with the raw key from the settings, so no derivation is involved. Set against
// BM_Open_Facade_DefaultKdf, it shows how much of an open is spent deriving the key.
void BM_Open_Facade_RawKey(benchmark::State& state) {
  const std::string path = (Dir() / "open_facade_raw.db").string();
  { SQLiteDatabase first(path); first.Execute(kCreate); }
  for (auto _ : state) {
    SQLiteDatabase db(path);
    if (!db.IsOpen()) state.SkipWithError("open failed");
  }
}

// Repeated, and the ratios taken from the medians: the machine is shared and single runs swing.
BENCHMARK(BM_InsertTxn_Raw)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
// Same unit and repetitions as the raw benchmark: PrintRatio divides the reported times as they
// stand, so a pair has to share its time unit.
BENCHMARK(BM_InsertTxn_Facade)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_InsertTxn_FacadeNewParams)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_IndexedQuery_Raw)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_IndexedQuery_Facade)->Repetitions(5)->ReportAggregatesOnly(true);
// No repetitions are needed, since the median is taken over the pairs inside the run. Half a
// second as the minimum time yields enough of them.
BENCHMARK(BM_Ratio_InsertTxn)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Ratio_IndexedQuery)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
// The iteration count is fixed at five because each open derives a key and is slow by design.
BENCHMARK(BM_Open_Raw_DefaultKdf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_Facade_DefaultKdf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_Facade_RawKey)->Unit(benchmark::kMicrosecond);

// Prints the usual console table and also collects times and interleaved ratios as the results
// come in, so main can print the comparisons after all benchmarks have finished.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A failed run has no usable time; leaving it out drops its ratio line instead of printing a
      // wrong one.
      if (run.error_occurred) continue;
      auto counter = run.counters.find("facade/raw");
      // Only the BM_Ratio benchmarks set this counter, so its presence tells them apart from the
      // rest.
      if (counter != run.counters.end()) m_interleaved[run.run_name.function_name] = counter->second.value;
      // Keyed by the function name: a median replaces the single runs of its benchmark.
      if (run.run_type == Run::RT_Iteration) {
        // emplace keeps an entry that already exists, so a single run can't overwrite a median
        // stored earlier, while the assignment below always replaces.
        m_times.emplace(run.run_name.function_name, run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {
        m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    // The base class still has to get the runs, or the normal table would not appear.
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints nothing if either benchmark has no stored time, for example because a filter excluded
  // it, or if the raw time isn't positive. Times of 260 and 200 in the same unit print as 1.30x.
  void PrintRatio(const std::string& ours, const std::string& raw) const {
    auto a = m_times.find(ours);
    auto b = m_times.find(raw);
    if (a == m_times.end() || b == m_times.end() || b->second <= 0) return;
    std::printf("ratio %-32s / %-26s = %.2fx\n", ours.c_str(), raw.c_str(), a->second / b->second);
  }

 private:
  std::map<std::string, double> m_times;
  std::map<std::string, double> m_interleaved;

 public:
  void PrintInterleaved() const {
    for (const auto& [name, ratio] : m_interleaved) std::printf("ratio %-58s = %.2fx\n", name.c_str(), ratio);
  }
};

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetConsoleOutput(false);
  // The data path and the password setting are in place before any benchmark constructs a facade
  // database. The key equals the one OpenBare is given, so both sides can read the same files.
  engine::Application::SetPersistentDataPath(Dir().path());
  Settings::Instance().Set(SQLiteDatabase::kPasswordSettingName, kRawKey);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The reporter is filled during this call, so the ratio lines can only be printed after it
  // returns.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfacade vs bare sqlite3 on the same SQLCipher build (goal <= 1.3x), interleaved batches:\n");
  reporter.PrintInterleaved();
  std::printf("from the separate runs (medians; drift with machine load):\n");
  reporter.PrintRatio("BM_InsertTxn_Facade", "BM_InsertTxn_Raw");
  reporter.PrintRatio("BM_InsertTxn_FacadeNewParams", "BM_InsertTxn_Raw");
  reporter.PrintRatio("BM_IndexedQuery_Facade", "BM_IndexedQuery_Raw");
  reporter.PrintRatio("BM_Open_Facade_DefaultKdf", "BM_Open_Raw_DefaultKdf");
  benchmark::Shutdown();
  return 0;
}
