// `gorse db FILE [--key-from-settings FILE] tables|schema TABLE|query SQL|check [--json]`: looks
// into a player's encrypted database with the configured key. The file is opened read-only
// and query-only: the tool never writes, repairs, moves or deletes it, whatever it finds.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "apps/gorse/Command.h"
#include "boot/core/Settings.h"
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
};

int Fail(const DbOptions& opts, int code, std::string_view message) {
  fmt::print(stderr, "gorse db {}: {}: {}\n", opts.action, opts.file, message);
  return code;
}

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

std::string ValueText(const SQLiteValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return "NULL";
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return fmt::format("{}", *d);
  if (const auto* s = std::get_if<std::string>(&value)) return Utf8::IsValid(*s) ? *s : Utf8::Sanitize(*s);
  return Hex(std::get<Blob>(value));
}

void PrintTable(const QueryData& data) {
  std::vector<size_t> widths(data.Names.size());
  std::vector<std::vector<std::string>> cells;
  for (size_t c = 0; c < data.Names.size(); ++c) widths[c] = data.Names[c].size();
  if (data.Data) {
    for (const auto& row : *data.Data) {
      auto& out = cells.emplace_back();
      for (size_t c = 0; c < row.size(); ++c) {
        out.push_back(ValueText(row[c]));
        widths[c] = std::max(widths[c], out.back().size());
      }
    }
  }
  auto line = [&](const std::vector<std::string>& values) {
    std::string text;
    for (size_t c = 0; c < values.size(); ++c) {
      if (c > 0) text += " | ";
      text += fmt::format("{:<{}}", values[c], widths[c]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    fmt::print("{}\n", text);
  };
  line(data.Names);
  std::string rule;
  for (size_t c = 0; c < widths.size(); ++c) rule += (c > 0 ? "-+-" : "") + std::string(widths[c], '-');
  fmt::print("{}\n", rule);
  for (const auto& row : cells) line(row);
  fmt::print("({} row{})\n", data.Rows, data.Rows == 1 ? "" : "s");
}

void PrintJson(const QueryData& data) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  auto string = [&](const std::string& s) {
    std::string valid = Utf8::IsValid(s) ? s : Utf8::Sanitize(s);
    writer.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
  };
  writer.StartArray();
  if (data.Data) {
    for (const auto& row : *data.Data) {
      writer.StartObject();
      for (size_t c = 0; c < row.size() && c < data.Names.size(); ++c) {
        string(data.Names[c]);
        const SQLiteValue& v = row[c];
        if (std::holds_alternative<std::monostate>(v)) writer.Null();
        else if (const auto* i = std::get_if<int64_t>(&v)) writer.Int64(*i);
        else if (const auto* d = std::get_if<double>(&v)) writer.Double(*d);
        else if (const auto* s = std::get_if<std::string>(&v)) string(*s);
        else string(Hex(std::get<Blob>(v)));
      }
      writer.EndObject();
    }
  }
  writer.EndArray();
  fmt::print("{}\n", std::string_view(buffer.GetString(), buffer.GetSize()));
}

void Print(const DbOptions& opts, const QueryData& data) {
  if (opts.json) PrintJson(data);
  else PrintTable(data);
}

QueryData Run(SQLiteConnection& conn, std::string_view sql, ParameterList params = {}) {
  SQLiteCommand command(conn, std::string(sql), std::move(params));
  return command.ExecuteQuery();
}

int RunTables(const DbOptions& opts, SQLiteConnection& conn) {
  Print(opts, Run(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
  return kExitOk;
}

int RunSchema(const DbOptions& opts, SQLiteConnection& conn) {
  auto table = std::make_shared<SQLiteTextParameter>("?1", opts.table);
  QueryData create = Run(conn, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", {table});
  if (create.Rows == 0) return Fail(opts, kExitFailure, fmt::format("no table named {}", opts.table));
  if (!opts.json) fmt::print("{}\n\n", ValueText(create.GetData(0, 0)));
  Print(opts, Run(conn, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)", {table}));
  return kExitOk;
}

int RunCheck(SQLiteConnection& conn) {
  QueryData cipher = Run(conn, "PRAGMA cipher_integrity_check");
  QueryData pages = Run(conn, "PRAGMA integrity_check");
  const bool pagesOk = pages.Rows == 1 && ValueText(pages.GetData(0, 0)) == "ok";
  if (cipher.Rows == 0) {
    fmt::print("cipher_integrity_check: ok\n");
  } else {
    fmt::print("cipher_integrity_check: {} problem{}\n", cipher.Rows, cipher.Rows == 1 ? "" : "s");
    for (int32_t r = 0; r < cipher.Rows; ++r) fmt::print("  {}\n", ValueText(cipher.GetData(r, 0)));
  }
  if (pagesOk) {
    fmt::print("integrity_check: ok\n");
  } else {
    fmt::print("integrity_check:\n");
    for (int32_t r = 0; r < pages.Rows; ++r) fmt::print("  {}\n", ValueText(pages.GetData(r, 0)));
  }
  return cipher.Rows == 0 && pagesOk ? kExitOk : kExitFailure;
}

int RunDb(const DbOptions& opts) {
  engine::Log::SetConsoleOutput(false);
  if (!opts.settings.empty()) {
    std::string error;
    if (!Settings::Instance().LoadFile(opts.settings, &error)) return Fail(opts, kExitUsage, error);
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(opts.file, ec)) return Fail(opts, kExitUsage, "no such file");

  std::unique_ptr<SQLiteConnection> conn;
  try {
    SQLiteConfig config(opts.file, SQLiteOpenFlags::ReadOnly, false, SQLiteDatabase::Password(), {},
                        [](SQLiteConnection& c) { SQLiteCommand::ExecuteNonQuery(c, "PRAGMA query_only = 1"); },
                        std::nullopt);
    conn = std::make_unique<SQLiteConnection>(config);
  } catch (const SQLiteException& e) {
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
      Print(opts, Run(*conn, opts.sql));
      return kExitOk;
    }
  } catch (const std::exception& e) {
    return Fail(opts, kExitFailure, e.what());
  }
  return Fail(opts, kExitUsage, "choose tables, schema TABLE, query SQL or check");
}

gorse::cli::CommandRegistration registration{"db", [](CLI::App& app) {
  auto opts = std::make_shared<DbOptions>();
  auto* cmd = app.add_subcommand("db", "Inspect an encrypted database (read-only): tables, schema, query, check");
  cmd->add_option("FILE", opts->file, "Database file")->required();
  cmd->add_option("--key-from-settings", opts->settings,
                  "Settings file (JSON) with the key: CRYPT_KEY, or DB_PASSWORD when the game overrides it");
  cmd->add_flag("--json", opts->json, "Rows as a JSON array of objects (blobs as x'HEX' text)");
  cmd->fallthrough();
  cmd->require_subcommand(1);
  cmd->add_subcommand("tables", "List the tables")->callback([opts] { opts->action = "tables"; });
  auto* schema = cmd->add_subcommand("schema", "Show a table's CREATE statement and columns");
  schema->add_option("TABLE", opts->table, "Table name")->required();
  schema->callback([opts] { opts->action = "schema"; });
  auto* query = cmd->add_subcommand("query", "Run one read-only SQL query and print its rows");
  query->add_option("SQL", opts->sql, "The query")->required();
  query->callback([opts] { opts->action = "query"; });
  cmd->add_subcommand("check", "PRAGMA cipher_integrity_check and integrity_check")->callback([opts] {
    opts->action = "check";
  });
  return [opts] { return RunDb(*opts); };
}};

}  // namespace
