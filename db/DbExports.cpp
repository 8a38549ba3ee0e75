/*
 * Publishes the database classes to scripts under SQLiteHelper names: the database itself, its
 * parameters, query results and column descriptions. Most bindings are thin lambdas that take
 * owned values from the bridge and pass them on to SQLiteDatabase, turning an absent parameter
 * list into an empty one. Parameters are made by the database's own Create methods and then handed
 * to Execute or Query in a list. Transaction is the one binding that calls back into the script,
 * and the helper it uses reports the outcome as a bool or an exception.
 */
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

// Column values (SQLiteValue, a std::variant) cross as nil, integer, number or string (blobs as
// byte strings) through the bridge's generic variant conversion.

namespace {

using namespace SQLiteHelper;

using ScriptParameters = std::optional<std::vector<SQLiteParameterPtr>>;

// The script's transaction function: its truth value commits; an error (reported with its
// traceback) or a yield rolls back. A coroutine cannot be suspended in the middle of a
// transaction, so a yield is refused with a text that says so.
bool RunTransactionFunction(const script::LuaFunction& fn) {
  script::CallResult<script::Truthy> result = fn.TryInvoke<script::Truthy>();
  // A call that succeeds but carries no value counts as false, the same as a script function
  // returning a false value.
  if (result.Ok()) return result.value.has_value() && result.value->value;
  // An exit is thrown on before the reporting below, so it isn't logged as a script error, yet the
  // transaction function still doesn't return normally.
  if (result.status == script::CallStatus::Exit) throw std::runtime_error("the script exited inside the transaction");
  if (result.yielded) {
    // Replaced before the report and the throw, so whichever of them follows carries this text.
    result.error.message = "coroutine.yield inside db:Transaction: a transaction cannot be yielded across (rolled back)";
  }
  if (result.status == script::CallStatus::Error) fn.Report(result.error);
  // Thrown rather than returned as false: false is the script's own choice not to commit, while an
  // exception also carries the reason out through Transaction.
  throw std::runtime_error(result.error.message);
}

// Keeps absent and empty apart: no array gives no blob, an array of zero bytes gives a blob of
// length 0, and three bytes give a blob of length 3.
std::optional<Blob> ToBlob(const std::optional<std::vector<uint8_t>>& bytes) {
  if (!bytes) return std::nullopt;
  Blob out(bytes->size());
  // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
  // zero bytes.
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
                             // Without a parameter list the statement runs with an empty one, so
                             // SQL that has no placeholders needs no extra argument from the
                             // script.
                             return db.Execute(sql, params ? *params : ParameterList{});
                           })
                   .Method("Query",
                           [](SQLiteDatabase& db, std::string sql, ScriptParameters params) {
                             return db.Query(sql, params ? *params : ParameterList{});
                           })
                   .Method("Transaction",
                           [](SQLiteDatabase& db, script::LuaFunction fn) {
                             // An absent function is passed on as nullptr, which leaves that case
                             // to SQLiteDatabase; wrapped in the lambda below, it would look like
                             // a real function and fail only when invoked.
                             if (!fn) return db.Transaction(nullptr);
                             // The lambda holds fn by reference, so it is valid only while this
                             // call lasts: Transaction must run it before returning and not keep
                             // it.
                             return db.Transaction([&] { return RunTransactionFunction(fn); });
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
                             // The optional is passed on whole, so an absent text stays distinct
                             // from an empty string.
                             return db.CreateTextParameter(name, std::move(value));
                           })
                   .Method("CreateBlobParameter",
                           [](SQLiteDatabase& db, std::string name, std::optional<std::vector<uint8_t>> value) {
                             return db.CreateBlobParameter(name, ToBlob(value));
                           }));

  // Name has a getter alone here; a script renames a parameter through SetName. Type crosses as
  // the enum's integer value.
  registry.Add(script::ClassBinding<SQLiteParameter>("SQLiteHelper.SQLiteParameter")
                   .Method("SetName", [](SQLiteParameter& p, std::string name) { p.SetName(std::move(name)); })
                   .Property("Name", [](SQLiteParameter& p) { return p.Name(); })
                   .Property("Type", [](SQLiteParameter& p) { return static_cast<int32_t>(p.Type()); }));

  registry.Add(script::ClassBinding<QueryData>("SQLiteHelper.QueryData")
                   .Method("GetData", &QueryData::GetData)
                   .Method("GetRow", &QueryData::GetRow)
                   .Field("Cols", &QueryData::Cols)
                   .CachedField("Data", &QueryData::Data)
                   .CachedField("Names", &QueryData::Names)
                   .Field("Rows", &QueryData::Rows));

  // Only the three-argument constructor is bound, so a script gives name, type and key flag
  // together, for example "id", "INTEGER", true. CreateTable and SyncTable take lists of these.
  registry.Add(script::ClassBinding<ColumnInfo>("SQLiteHelper.ColumnInfo")
                   .Constructor<std::string, std::string, bool>()
                   .Field("Name", &ColumnInfo::Name)
                   .Field("PrimaryKey", &ColumnInfo::PrimaryKey)
                   .Field("Type", &ColumnInfo::Type));
}
