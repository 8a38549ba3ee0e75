// The database facade against bare sqlite3 prepared statements on the same SQLCipher build:
// 1000-row inserts in one transaction, an indexed point query, and the cost of opening with
// the default key derivation. Prints facade/raw ratios after the runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "boot/Settings.h"
#include "db/SQLiteDatabase.h"
#include "platform/engine/Application.h"
#include "platform/engine/Log.h"
#include "protect/ProtectSettings.h"
#include "tests/support/TempDir.h"

namespace {

using namespace SQLiteHelper;

const std::string kRawKey = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";
constexpr int kRowsPerTxn = 1000;
constexpr int kQueryRows = 10000;

gorse::test::TempDir& Dir() {
  static gorse::test::TempDir dir;
  return dir;
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
  }
}

sqlite3* OpenBare(const std::string& path, const std::string& key) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db, "open");
  // Same quoting as the connection: the raw-key text contains quotes to double.
  std::string quoted;
  for (char c : key) {
    quoted.push_back(c);
    if (c == '\'') quoted.push_back('\'');
  }
  Check(sqlite3_exec(db, ("PRAGMA key = '" + quoted + "'").c_str(), nullptr, nullptr, nullptr), db, "key");
  Check(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), db, "verify");
  return db;
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

const char* kCreate = "CREATE TABLE IF NOT EXISTS items(id INTEGER NOT NULL, name TEXT, score REAL, PRIMARY KEY(id))";
const char* kInsert = "INSERT INTO items VALUES(:id, :name, :score)";
const char* kSelect = "SELECT id, name, score FROM items WHERE id = :id";

void BM_InsertTxn_Raw(benchmark::State& state) {
  sqlite3* db = OpenBare((Dir() / "raw_insert.db").string(), kRawKey);
  Exec(db, "PRAGMA synchronous = OFF");
  Exec(db, kCreate);
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr), db, "prepare");
  const std::string name = "item name";
  for (auto _ : state) {
    state.PauseTiming();
    Exec(db, "DELETE FROM items");
    state.ResumeTiming();
    Exec(db, "BEGIN");
    for (int i = 0; i < kRowsPerTxn; ++i) {
      sqlite3_bind_int64(stmt, 1, i);
      sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(stmt, 3, i * 0.5);
      Check(sqlite3_step(stmt), db, "step");
      sqlite3_reset(stmt);
    }
    Exec(db, "COMMIT");
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  state.SetItemsProcessed(state.iterations() * kRowsPerTxn);
}

void BM_InsertTxn_Facade(benchmark::State& state) {
  SQLiteDatabase db((Dir() / "facade_insert.db").string());
  db.Execute("PRAGMA synchronous = OFF");
  db.Execute(kCreate);
  auto id = std::make_shared<SQLiteInt64Parameter>(":id", 0);
  auto name = std::make_shared<SQLiteTextParameter>(":name", "item name");
  auto score = std::make_shared<SQLiteRealParameter>(":score", 0.0);
  const ParameterList params{id, name, score};
  for (auto _ : state) {
    state.PauseTiming();
    db.Execute("DELETE FROM items");
    state.ResumeTiming();
    bool ok = db.Transaction([&] {
      for (int i = 0; i < kRowsPerTxn; ++i) {
        id->SetParameter(i);
        score->SetParameter(i * 0.5);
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

void Fill(sqlite3* db) {
  Exec(db, kCreate);
  Exec(db, "DELETE FROM items");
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
  sqlite3* db = OpenBare(path, kRawKey);
  Fill(db);
  sqlite3_stmt* stmt = nullptr;
  Check(sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr), db, "prepare");
  std::minstd_rand rng(7);
  for (auto _ : state) {
    sqlite3_bind_int64(stmt, 1, static_cast<int64_t>(rng() % kQueryRows));
    Check(sqlite3_step(stmt), db, "step");
    int64_t id = sqlite3_column_int64(stmt, 0);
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
    if (!q || q->Rows != 1) state.SkipWithError("facade query failed");
    benchmark::DoNotOptimize(q);
  }
}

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

void BM_Open_Facade_DefaultKdf(benchmark::State& state) {
  Settings::Instance().Set(SQLiteDatabase::kPasswordSettingName, "");
  const std::string path = (Dir() / "open_facade.db").string();
  { SQLiteDatabase first(path); first.Execute(kCreate); }
  for (auto _ : state) {
    SQLiteDatabase db(path);
    if (!db.IsOpen()) state.SkipWithError("open failed");
  }
  Settings::Instance().Set(SQLiteDatabase::kPasswordSettingName, kRawKey);
}

void BM_Open_Facade_RawKey(benchmark::State& state) {
  const std::string path = (Dir() / "open_facade_raw.db").string();
  { SQLiteDatabase first(path); first.Execute(kCreate); }
  for (auto _ : state) {
    SQLiteDatabase db(path);
    if (!db.IsOpen()) state.SkipWithError("open failed");
  }
}

BENCHMARK(BM_InsertTxn_Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertTxn_Facade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertTxn_FacadeNewParams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexedQuery_Raw);
BENCHMARK(BM_IndexedQuery_Facade);
BENCHMARK(BM_Open_Raw_DefaultKdf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_Facade_DefaultKdf)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_Facade_RawKey)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const std::string& ours, const std::string& raw) const {
    auto a = m_times.find(ours);
    auto b = m_times.find(raw);
    if (a == m_times.end() || b == m_times.end() || b->second <= 0) return;
    std::printf("ratio %-32s / %-26s = %.2fx\n", ours.c_str(), raw.c_str(), a->second / b->second);
  }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  engine::Log::SetConsoleOutput(false);
  engine::Application::SetPersistentDataPath(Dir().path());
  Settings::Instance().Set(SQLiteDatabase::kPasswordSettingName, kRawKey);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfacade vs bare sqlite3 on the same SQLCipher build (goal <= 1.3x):\n");
  reporter.PrintRatio("BM_InsertTxn_Facade", "BM_InsertTxn_Raw");
  reporter.PrintRatio("BM_InsertTxn_FacadeNewParams", "BM_InsertTxn_Raw");
  reporter.PrintRatio("BM_IndexedQuery_Facade", "BM_IndexedQuery_Raw");
  reporter.PrintRatio("BM_Open_Facade_DefaultKdf/iterations:5", "BM_Open_Raw_DefaultKdf/iterations:5");
  benchmark::Shutdown();
  return 0;
}
