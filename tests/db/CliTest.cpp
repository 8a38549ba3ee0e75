// `gorse db` against real encrypted files: listing, schema, read-only queries as a table or
// JSON, the integrity check, and a clear message for a wrong key. The tool never writes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "tests/db/DbTestSupport.h"

namespace SQLiteHelper {
namespace {

using gorse::test::DatabaseFixture;
using gorse::test::kOtherRawKey;
using gorse::test::kRawKey;

struct CliResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

CliResult RunGorse(const std::vector<std::string>& args) {
  std::string command = ShellQuote(GORSE_EXE);
  for (const auto& a : args) command += " " + ShellQuote(a);
  command += " 2>&1";
  CliResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class CliTest : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    unsetenv("GORSE_DB_PASSWORD");
    m_db = PathOf("player.db").string();
    SQLiteDatabase db(m_db);
    ASSERT_TRUE(db.CreateTable("items", {{"id", "INTEGER", true}, {"name", "TEXT", false}, {"icon", "BLOB", false}}));
    db.Execute("INSERT INTO items VALUES(1, 'sword', x'00FF'), (2, NULL, NULL)");
    WriteSettings("settings.json", kRawKey);
    m_before = engine::ReadFileBytes(m_db).value();
  }
  void WriteSettings(const std::string& name, const std::string& key) {
    ASSERT_TRUE(engine::WriteFileAtomic(PathOf(name), "{\"DB_PASSWORD\": \"" + key + "\"}"));
  }
  CliResult Db(std::vector<std::string> args, const std::string& settings = "settings.json") {
    std::vector<std::string> all = {"db", m_db, "--key-from-settings", PathOf(settings).string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunGorse(all);
  }
  void TearDown() override {
    EXPECT_EQ(engine::ReadFileBytes(m_db).value(), m_before) << "the tool must never write";
    EXPECT_TRUE(engine::QuarantinedCopies(m_db).empty());
    DatabaseFixture::TearDown();
  }
  std::string m_db;
  std::vector<std::byte> m_before;
};

TEST_F(CliTest, TablesSchemaAndQuery) {
  auto tables = Db({"tables"});
  EXPECT_EQ(tables.status, 0) << tables.output;
  EXPECT_NE(tables.output.find("items"), std::string::npos) << tables.output;

  auto schema = Db({"schema", "items"});
  EXPECT_EQ(schema.status, 0) << schema.output;
  EXPECT_NE(schema.output.find("CREATE TABLE \"items\""), std::string::npos) << schema.output;
  EXPECT_NE(schema.output.find("INTEGER"), std::string::npos) << schema.output;
  auto missing = Db({"schema", "nope'; DROP TABLE items; --"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("no table named"), std::string::npos) << missing.output;

  auto table = Db({"query", "SELECT id, name, icon FROM items ORDER BY id"});
  EXPECT_EQ(table.status, 0) << table.output;
  EXPECT_NE(table.output.find("sword"), std::string::npos) << table.output;
  EXPECT_NE(table.output.find("x'00FF'"), std::string::npos) << table.output;
  EXPECT_NE(table.output.find("(2 rows)"), std::string::npos) << table.output;

  auto json = Db({"query", "SELECT id, name, icon FROM items ORDER BY id", "--json"});
  EXPECT_EQ(json.status, 0) << json.output;
  EXPECT_EQ(json.output,
            "[{\"id\":1,\"name\":\"sword\",\"icon\":\"x'00FF'\"},{\"id\":2,\"name\":null,\"icon\":null}]\n");
}

TEST_F(CliTest, QueriesCannotWrite) {
  for (const char* sql : {"DELETE FROM items", "INSERT INTO items VALUES(3, 'x', NULL)", "DROP TABLE items",
                          "SELECT 1; DELETE FROM items"}) {
    auto r = Db({"query", sql});
    EXPECT_EQ(r.status, 1) << sql << "\n" << r.output;
  }
  auto count = Db({"query", "SELECT count(*) AS n FROM items", "--json"});
  EXPECT_EQ(count.output, "[{\"n\":2}]\n");
}

TEST_F(CliTest, CheckReportsOk) {
  auto r = Db({"check"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("cipher_integrity_check: ok"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("integrity_check: ok"), std::string::npos) << r.output;
}

TEST_F(CliTest, WrongKeyIsAClearMessage) {
  WriteSettings("wrong.json", kOtherRawKey);
  auto r = Db({"tables"}, "wrong.json");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("wrong key"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(kOtherRawKey.substr(2, 20)), std::string::npos) << "the key is never printed";
  auto noFile = RunGorse({"db", PathOf("absent.db").string(), "tables"});
  EXPECT_EQ(noFile.status, 2);
  EXPECT_FALSE(std::filesystem::exists(PathOf("absent.db")));
}

}  // namespace
}  // namespace SQLiteHelper
