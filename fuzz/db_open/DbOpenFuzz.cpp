// Opens a mutated database file through the facade (open with verification, move-aside and
// recreate, SyncTable, queries, a write) and expects no crash and no leak. The first input
// byte picks the mode: even = unencrypted, so mutations reach the page and schema parsers;
// odd = encrypted with a raw key (no key derivation), which exercises the unreadable-file path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/SQLiteDatabase.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "platform/engine/Quarantine.h"

namespace {

namespace fs = std::filesystem;
using namespace SQLiteHelper;

const std::string kRawKey = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";

fs::path& Dir() {
  static fs::path dir;
  return dir;
}

void RemoveAll(const fs::path& db) {
  std::error_code ec;
  for (const fs::path& aside : engine::QuarantinedCopies(db)) {
    for (const char* suffix : {"", "-journal", "-wal"}) fs::remove(aside.string() + suffix, ec);
  }
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(db.string() + suffix, ec);
}

// Seeds for fuzz/db_open/seeds: GORSE_FUZZ_DB_SEEDS=DIR fuzz_db_open -runs=0
void WriteSeeds(const fs::path& out) {
  fs::create_directories(out);
  for (int mode = 0; mode < 2; ++mode) {
    fs::path db = Dir() / "seed.db";
    RemoveAll(db);
    {
      SQLiteDatabase seed(db.string(), mode == 0 ? std::string() : kRawKey);
      if (mode == 0) seed.Execute("PRAGMA page_size = 512");
      seed.CreateTable("items", {{"id", "INTEGER", true}, {"name", "TEXT", false}, {"icon", "BLOB", false}});
      seed.Execute("CREATE INDEX items_name ON items(name)");
      seed.Execute("CREATE TABLE log(at REAL, line TEXT)");
      seed.Execute("INSERT INTO items VALUES(1, 'sword', x'00FF'), (2, 'shield', NULL), (3, NULL, x'')");
      seed.Execute("INSERT INTO log VALUES(1.5, 'started')");
    }
    auto bytes = engine::ReadFileBytes(db).value_or(std::vector<std::byte>{});
    bytes.insert(bytes.begin(), std::byte(mode));
    engine::WriteFileAtomic(out / (mode == 0 ? "plain.db" : "keyed.db"), bytes);
  }
  RemoveAll(Dir() / "seed.db");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetConsoleOutput(false);
  Dir() = fs::temp_directory_path() / ("gorse-fuzz-db-" + std::to_string(::getpid()));
  fs::create_directories(Dir());
  if (const char* seeds = std::getenv("GORSE_FUZZ_DB_SEEDS")) WriteSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool keyed = (data[0] & 1) != 0;
  const fs::path db = Dir() / "fuzz.db";
  RemoveAll(db);
  {
    // No fsync for the input file: it only has to exist for this run.
    std::ofstream out(db, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  {
    SQLiteDatabase database(db.string(), keyed ? kRawKey : std::string());
    database.Execute("PRAGMA synchronous = OFF");
    const std::vector<ColumnInfo> columns = {
        {"id", "INTEGER", true}, {"name", "TEXT", false}, {"icon", "BLOB", false}, {"added", "REAL", false}};
    database.SyncTable("items", columns);
    if (auto q = database.Query("SELECT * FROM items WHERE name > :n ORDER BY id LIMIT 50",
                                {database.CreateTextParameter(":n", "")})) {
      for (int32_t r = 0; r < q->Rows; ++r) (void)q->GetRow(r);
    }
    database.Query("SELECT type, name, tbl_name, sql FROM sqlite_master LIMIT 50");
    database.Query("SELECT count(*) FROM log");
    database.Transaction([&] {
      return database.Execute("INSERT INTO items(id, name) VALUES(:id, 'fuzz')",
                              {database.CreateInt64Parameter(":id", 1000)}) == 1;
    });
    database.Close();
  }
  RemoveAll(db);
  return 0;
}
