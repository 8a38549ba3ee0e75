#include "db/DbExports.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/ColumnInfo.h"
#include "db/QueryData.h"
#include "db/SQLiteDatabase.h"
#include "db/SQLiteParameter.h"

namespace script {

// A column value as scripts see it: nil, integer, number or string (blobs are byte strings).
template <>
struct Convert<SQLiteHelper::SQLiteValue, void> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = false;
  static void Push(lua_State* L, const SQLiteHelper::SQLiteValue& value) {
    if (const auto* i = std::get_if<int64_t>(&value)) lua_pushinteger(L, static_cast<lua_Integer>(*i));
    else if (const auto* d = std::get_if<double>(&value)) lua_pushnumber(L, *d);
    else if (const auto* s = std::get_if<std::string>(&value)) lua_pushlstring(L, s->data(), s->size());
    else if (const auto* b = std::get_if<SQLiteHelper::Blob>(&value))
      lua_pushlstring(L, reinterpret_cast<const char*>(b->data()), b->size());
    else lua_pushnil(L);
  }
  static bool Check(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TNIL || t == LUA_TNONE || t == LUA_TNUMBER || t == LUA_TSTRING;
  }
  static SQLiteHelper::SQLiteValue Get(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
      case LUA_TNUMBER: {
        int isInteger = 0;
        lua_Integer i = lua_tointegerx(L, idx, &isInteger);
        if (isInteger) return static_cast<int64_t>(i);
        return static_cast<double>(lua_tonumber(L, idx));
      }
      case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        return std::string(s, len);
      }
      default: return std::monostate{};
    }
  }
  static std::string Name() { return "object"; }
};

}  // namespace script

namespace {

using namespace SQLiteHelper;

using ScriptParameters = std::optional<std::vector<SQLiteParameterPtr>>;

// The script's transaction function: its truth value, or an exception when it raised (the
// bridge has reported the Lua error with its traceback already).
class TransactionFunction : public script::LuaFunction {
 public:
  explicit TransactionFunction(script::LuaFunction fn) : script::LuaFunction(std::move(fn)) {}

  bool Run() const {
    script::CallStatus status = script::CallStatus::Ok;
    lua_State* L = Enter("SQLiteHelper.SQLiteDatabase.Transaction", &status);
    if (L == nullptr) throw std::runtime_error("the transaction function cannot be called here");
    const int ref = m_slot->ref;
    bool result = false;
    script::LuaError error;
    status = script::Protect(
        L,
        [&](lua_State* S) {
          lua_rawgeti(S, LUA_REGISTRYINDEX, ref);
          lua_call(S, 0, 1);
          result = lua_toboolean(S, -1) != 0;
          lua_pop(S, 1);
        },
        &error);
    if (status == script::CallStatus::Error) {
      script::ReportLuaError(L, error);
      throw std::runtime_error(error.message);
    }
    if (status != script::CallStatus::Ok) throw std::runtime_error("the transaction function did not finish");
    return result;
  }
};

std::optional<Blob> ToBlob(const std::optional<std::vector<uint8_t>>& bytes) {
  if (!bytes) return std::nullopt;
  Blob out(bytes->size());
  if (!bytes->empty()) std::memcpy(out.data(), bytes->data(), bytes->size());
  return out;
}

}  // namespace

void RegisterDbExports(script::Registry& registry) {
  registry.Add(script::ClassBinding<SQLiteDatabase>("SQLiteHelper.SQLiteDatabase")
                   .Static("Create", [](std::string fileName) { return SQLiteDatabase::Create(fileName); })
                   .Method("IsOpen", &SQLiteDatabase::IsOpen)
                   .Method("Close", &SQLiteDatabase::Close)
                   .Method("CreateTable",
                           [](SQLiteDatabase& db, std::string table, std::vector<ColumnInfo> columns) {
                             return db.CreateTable(table, columns);
                           })
                   .Method("SyncTable",
                           [](SQLiteDatabase& db, std::string table, std::vector<ColumnInfo> columns) {
                             return db.SyncTable(table, columns);
                           })
                   .Method("Execute",
                           [](SQLiteDatabase& db, std::string sql, ScriptParameters params) {
                             return db.Execute(sql, params ? *params : ParameterList{});
                           })
                   .Method("Query",
                           [](SQLiteDatabase& db, std::string sql, ScriptParameters params) {
                             return db.Query(sql, params ? *params : ParameterList{});
                           })
                   .Method("Transaction",
                           [](SQLiteDatabase& db, script::LuaFunction fn) {
                             if (!fn) return db.Transaction(nullptr);
                             TransactionFunction function(std::move(fn));
                             return db.Transaction([&] { return function.Run(); });
                           })
                   .Method("CreateNullParameter",
                           [](SQLiteDatabase& db, std::string name) { return db.CreateNullParameter(name); })
                   .Method("CreateInt32Parameter", [](SQLiteDatabase& db, std::string name,
                                                      int32_t value) { return db.CreateInt32Parameter(name, value); })
                   .Method("CreateInt64Parameter", [](SQLiteDatabase& db, std::string name,
                                                      int64_t value) { return db.CreateInt64Parameter(name, value); })
                   .Method("CreateRealParameter", [](SQLiteDatabase& db, std::string name,
                                                     double value) { return db.CreateRealParameter(name, value); })
                   .Method("CreateTextParameter",
                           [](SQLiteDatabase& db, std::string name, std::optional<std::string> value) {
                             return db.CreateTextParameter(name, std::move(value));
                           })
                   .Method("CreateBlobParameter",
                           [](SQLiteDatabase& db, std::string name, std::optional<std::vector<uint8_t>> value) {
                             return db.CreateBlobParameter(name, ToBlob(value));
                           }));

  registry.Add(script::ClassBinding<SQLiteParameter>("SQLiteHelper.SQLiteParameter")
                   .Method("SetName", [](SQLiteParameter& p, std::string name) { p.SetName(std::move(name)); })
                   .Property("Name", [](SQLiteParameter& p) { return p.Name(); })
                   .Property("Type", [](SQLiteParameter& p) { return static_cast<int32_t>(p.Type()); }));

  registry.Add(script::ClassBinding<QueryData>("SQLiteHelper.QueryData")
                   .Method("GetData", &QueryData::GetData)
                   .Method("GetRow", &QueryData::GetRow)
                   .Field("Cols", &QueryData::Cols)
                   .Field("Data", &QueryData::Data)
                   .Field("Names", &QueryData::Names)
                   .Field("Rows", &QueryData::Rows));

  registry.Add(script::ClassBinding<ColumnInfo>("SQLiteHelper.ColumnInfo")
                   .Constructor<std::string, std::string, bool>()
                   .Field("Name", &ColumnInfo::Name)
                   .Field("PrimaryKey", &ColumnInfo::PrimaryKey)
                   .Field("Type", &ColumnInfo::Type));
}
