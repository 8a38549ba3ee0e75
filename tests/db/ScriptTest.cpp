// The database rows of the export list, driven by a real Lua script.
#include <gtest/gtest.h>

#include "db/DbExports.h"
#include "platform/script/LuaEnv.h"
#include "platform/script/Registry.h"
#include "tests/db/DbTestSupport.h"

namespace SQLiteHelper {
namespace {

// Runs Lua chunks against the exported database API and checks the outcome from both sides. The
// registry is filled once and shared, while each test installs it into its own LuaEnv after the
// fixture has set the data directory and the password. The chunks either assert inside Lua, where
// a failure makes DoString return something other than Ok, or leave their results in globals that
// C++ reads afterwards. Messages that scripts do not see are checked through the log capture.
const script::Registry& DbRegistry() {
  static script::Registry* registry = [] {
    auto* r = new script::Registry();  // lives for the process, like the real export list
    RegisterDbExports(*r);
    return r;
  }();
  return *registry;
}

class ScriptTest : public gorse::test::DatabaseFixture {
 protected:
  void SetUp() override {
    // The base goes first: it sets the data directory and the raw key that the scripts' Create
    // calls rely on.
    DatabaseFixture::SetUp();
    ASSERT_TRUE(m_env.Install(DbRegistry()));
  }
  script::LuaEnv m_env;
};

TEST_F(ScriptTest, ScriptsUseTheFacade) {
  // GetData counts rows and columns from 0, while the Data, Names and GetRow tables count from 1,
  // so GetData(1, 0) and Data[2][1] are the same cell. The raw literal leaves "\0" for Lua to
  // decode, which puts a real zero byte into the text and proves that it is not cut there. A
  // parameter made without a value is stored as NULL and read back as nil. Rows 4 and 5 are rolled
  // back, one by returning false and one by an error, so the final count is 3.
  const char* chunk = R"lua(
    local db = SQLiteHelper.SQLiteDatabase.Create("script.db")
    assert(db:IsOpen())
    local cols = {
      SQLiteHelper.ColumnInfo("id", "INTEGER", true),
      SQLiteHelper.ColumnInfo("name", "TEXT", false),
      SQLiteHelper.ColumnInfo("icon", "BLOB", false),
    }
    assert(cols[1].Name == "id" and cols[1].PrimaryKey == true)
    assert(db:SyncTable("items", cols))
    assert(db:Execute("INSERT INTO items VALUES(:id, :name, :icon)", {
      db:CreateInt64Parameter(":id", 1), db:CreateTextParameter(":name", "a\0b"),
      db:CreateBlobParameter(":icon", "\1\2") }) == 1)
    assert(db:Execute("INSERT INTO items VALUES(:id, :name, NULL)", {
      db:CreateInt32Parameter(":id", 2), db:CreateTextParameter(":name") }) == 1)
    local q = db:Query("SELECT id, name, icon, 0.5 AS half FROM items ORDER BY id")
    assert(q.Rows == 2 and q.Cols == 4, "rows " .. tostring(q.Rows))
    assert(q:GetData(0, 1) == "a\0b")
    assert(q:GetData(0, 2) == "\1\2")
    assert(q:GetData(1, 1) == nil)
    assert(q:GetData(0, 3) == 0.5)
    assert(math.type(q:GetData(0, 0)) == "integer")
    assert(q.Names[2] == "name")
    assert(q.Data[2][1] == 2)
    assert(q:GetRow(0)[1] == 1)
    local empty = db:Query("SELECT id FROM items WHERE id = 99")
    assert(empty.Rows == 0 and empty.Data == nil and empty.Names[1] == "id")
    assert(db:Execute("SELECT id FROM items") == -1)
    assert(db:Query("SELEC nonsense") == nil)
    assert(db:Transaction(function() return db:Execute("INSERT INTO items VALUES(3, 'c', NULL)") == 1 end))
    assert(not db:Transaction(function() db:Execute("INSERT INTO items VALUES(4, 'd', NULL)") return false end))
    assert(not db:Transaction(function() db:Execute("INSERT INTO items VALUES(5, 'e', NULL)") error("boom") end))
    assert(db:Transaction(function() return true end), "the next transaction is normal")
    assert(db:Query("SELECT count(*) FROM items"):GetData(0, 0) == 3)
    local p = db:CreateNullParameter(":x")
    assert(p.Name == ":x" and p.Type == 3)
    p:SetName(":y")
    assert(p.Name == ":y")
    assert(db:CreateRealParameter(":r", 1.5).Type == 4)
    local ci = SQLiteHelper.ColumnInfo("a", "TEXT", false)
    ci.Type = "INTEGER"
    assert(ci.Type == "INTEGER")
    assert(not db:CreateTable("bad; DROP TABLE items", cols))
    db:Close()
    assert(not db:IsOpen())
    assert(db:Execute("SELECT 1") == -1)
    local refused = SQLiteHelper.SQLiteDatabase.Create("../outside.db")
    assert(not refused:IsOpen())
    result = "ok"
  )lua";
  ASSERT_EQ(m_env.DoString(chunk, "db_script"), script::CallStatus::Ok) << m_log.All();
  // Set by the chunk's last statement, so it also proves that the script ran to its end.
  EXPECT_EQ(m_env.Globals().Get<std::string>("result").value_or(""), "ok");
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Transaction failed: ")) << m_log.All();
  // The script's own error text must reach the log, since Transaction gives the script just a
  // false result.
  EXPECT_NE(m_log.All().find("boom"), std::string::npos);
}

// A yield cannot suspend a transaction half-way: from the main chunk or from a coroutine, the
// transaction is rolled back, says why, and the script carries on.
TEST_F(ScriptTest, YieldInsideATransactionIsRefusedClearly) {
  // The same function yields once from the main chunk and once inside a coroutine, since Lua
  // treats a yield differently in the two. The results go to globals because the script is
  // expected to run on after both refusals.
  const char* chunk = R"lua(
    local db = SQLiteHelper.SQLiteDatabase.Create("yield.db")
    assert(db:Execute("CREATE TABLE t(x)") == 0)
    local insertThenYield = function() db:Execute("INSERT INTO t VALUES(1)") coroutine.yield() return true end
    topLevel = db:Transaction(insertThenYield)
    local co = coroutine.create(function() return db:Transaction(insertThenYield), 'after' end)
    resumed, inCoroutine, after = coroutine.resume(co)
    rows = db:Query("SELECT count(*) FROM t"):GetData(0, 0)
    committed = db:Transaction(function() return 1 end)  -- any true value commits
  )lua";
  ASSERT_EQ(m_env.DoString(chunk, "yield_script"), script::CallStatus::Ok) << m_log.All();
  script::LuaTable g = m_env.Globals();
  EXPECT_EQ(g.Get<bool>("topLevel"), false);
  // The coroutine itself ends normally: resume gives true, then Transaction's false, then 'after'.
  EXPECT_EQ(g.Get<bool>("resumed"), true);
  EXPECT_EQ(g.Get<bool>("inCoroutine"), false);
  EXPECT_EQ(g.Get<std::string>("after"), "after");
  // Both callbacks inserted a row before yielding, so a count of 0 proves that both were rolled
  // back.
  EXPECT_EQ(g.Get<int64_t>("rows"), 0);
  EXPECT_EQ(g.Get<bool>("committed"), true);
  const std::string log = m_log.All();
  EXPECT_NE(log.find("coroutine.yield inside db:Transaction: a transaction cannot be yielded across (rolled back)"),
            std::string::npos)
      << log;
  // Lua's own wording for a forbidden yield must not show up in place of the clear message.
  EXPECT_EQ(log.find("attempt to yield"), std::string::npos) << log;
}

TEST_F(ScriptTest, QueryDataTablesAreBuiltOncePerResult) {
  // rawequal compares table identity without metamethods, so it tells a kept table from an equal
  // copy built on a second access. The rows are (1, NULL) and (NULL, 'x'), which puts a hole at
  // the end of the first and at the start of the second; 'x' must still sit at index 2.
  const char* chunk = R"lua(
    local db = SQLiteHelper.SQLiteDatabase.Create("once.db")
    assert(db:Execute("CREATE TABLE t(a, b)") == 0)
    assert(db:Execute("INSERT INTO t VALUES(1, NULL), (NULL, 'x')") == 2)
    local q = db:Query("SELECT a, b FROM t ORDER BY rowid")
    sameData = rawequal(q.Data, q.Data) and rawequal(q.Data[1], q.Data[1])
    sameNames = rawequal(q.Names, q.Names)
    holes = q.Data[1][2] == nil and q.Data[2][1] == nil and q.Data[2][2] == 'x'
    local other = db:Query("SELECT a, b FROM t ORDER BY rowid")
    distinct = not rawequal(q.Data, other.Data)
    q.Data = {{'replaced'}}
    replaced = q.Data[1][1]
  )lua";
  ASSERT_EQ(m_env.DoString(chunk, "once_script"), script::CallStatus::Ok) << m_log.All();
  script::LuaTable g = m_env.Globals();
  EXPECT_EQ(g.Get<bool>("sameData"), true);
  EXPECT_EQ(g.Get<bool>("sameNames"), true);
  EXPECT_EQ(g.Get<bool>("holes"), true);
  // The tables belong to one result object: running the same SQL again gives new ones.
  EXPECT_EQ(g.Get<bool>("distinct"), true);
  // A script may assign its own Data, and later reads then return that table.
  EXPECT_EQ(g.Get<std::string>("replaced"), "replaced");
}

}  // namespace
}  // namespace SQLiteHelper
