// The database rows of the export list, driven by a real Lua script.
#include <gtest/gtest.h>

#include "db/DbExports.h"
#include "platform/script/LuaEnv.h"
#include "platform/script/Registry.h"
#include "tests/db/DbTestSupport.h"

namespace SQLiteHelper {
namespace {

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
    DatabaseFixture::SetUp();
    ASSERT_TRUE(m_env.Install(DbRegistry()));
  }
  script::LuaEnv m_env;
};

TEST_F(ScriptTest, ScriptsUseTheFacade) {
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
  EXPECT_EQ(m_env.Globals().Get<std::string>("result").value_or(""), "ok");
  EXPECT_TRUE(m_log.HasErrorStartingWith("[DB]: Transaction failed: ")) << m_log.All();
  EXPECT_NE(m_log.All().find("boom"), std::string::npos);
}

}  // namespace
}  // namespace SQLiteHelper
