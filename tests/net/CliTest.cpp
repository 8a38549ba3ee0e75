// `gorse probe` and `gorse fetch` against local mirrors: the probe's JSON shape and per-mirror
// results; a fetch through the script path into a file, and a failing one that leaves no file.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <fstream>

#include "tests/netlib/ClientHarness.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/http/HttpTestServer.h"

using gorse::test::HttpTestServer;
using gorse::test::TempDir;
using gorse::test::TestReply;

namespace {
struct CliRun {
  int status;
  std::string out, err;
};
// gorse ARGS in dir; stdout and stderr apart (the probe's JSON is on stdout alone).
CliRun Gorse(const TempDir& dir, const std::vector<std::string>& args) {
  gorse::test::ProcessOptions o;
  o.cwd = dir.path();
  o.separateStderr = true;
  gorse::test::ProcessResult r = gorse::test::RunProcess(GORSE_BINARY, args, o);
  return {r.exitCode, r.output, r.error};
}
void WriteSettings(const TempDir& dir, const std::string& table) {
  std::string escaped;
  for (char c : table) {
    if (c == '"' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  std::ofstream(dir / "settings.json") << "{\"NET_SERVER_TABLE\":\"" << escaped << "\"}";
}
}  // namespace

TEST(CliTest, ProbePrintsTheSnapshotAndEveryMirrorsResult) {
  HttpTestServer healthy;
  healthy.Route("/ping", TestReply::Ok("pong"));
  netlib_test::RefusingPort dead;
  TempDir dir;
  WriteSettings(dir, R"({"services":[{"name":"logic","url":"http://logic.game.invalid/","mirrors":[")" +
                         healthy.BaseUrl() + R"(/",")" + dead.Url("/") + R"("]}]})");
  CliRun r = Gorse(dir, {"probe", "--settings", "settings.json", "--timeout-ms", "3000"});
  ASSERT_EQ(r.status, 0) << r.out;
  rapidjson::Document d;
  d.Parse(r.out.c_str());
  ASSERT_FALSE(d.HasParseError()) << r.out;
  ASSERT_TRUE(d["Network"].IsObject());
  EXPECT_TRUE(d["Network"]["HostName"].IsString());
  EXPECT_TRUE(d["Network"]["LocalAddress"].IsArray());
  ASSERT_TRUE(d["Network"]["NetworkInterface"].IsArray());
  for (const auto& a : d["Network"]["NetworkInterface"].GetArray()) {
    for (const char* m : {"Name", "Id", "NetworkInterfaceType", "OperationalStatus", "Speed", "Description", "MAC", "IsReceiveOnly"}) {
      EXPECT_TRUE(a[m].IsString()) << m;
    }
    EXPECT_TRUE(a["IPProperties"]["Address"].IsArray());
    EXPECT_TRUE(a["IPv4Statistics"]["BytesReceived"].IsInt64());
  }
  ASSERT_EQ(d["Endpoints"].Size(), 2u);
  EXPECT_STREQ(d["Endpoints"][0]["Result"].GetString(), "Succeeded");
  EXPECT_EQ(d["Endpoints"][0]["Status"].GetInt(), 200);
  EXPECT_GT(d["Endpoints"][0]["Score"].GetDouble(), 0.7);
  EXPECT_STREQ(d["Endpoints"][1]["Result"].GetString(), "Except");
  EXPECT_EQ(d["Endpoints"][1]["Score"].GetDouble(), 0.0);
  EXPECT_EQ(healthy.RequestCount(), 1u);
}

TEST(CliTest, FetchRunsTheScriptPathIntoAFileAndFailsCleanly) {
  HttpTestServer server;
  TempDir dir;
  WriteSettings(dir, R"({"services":[{"name":"cdn","url":"http://cdn.game.invalid/","mirrors":[")" + server.BaseUrl() +
                         R"(/"]}]})");
  CliRun ok = Gorse(dir, {"fetch", "--settings", "settings.json", "http://cdn.game.invalid/bytes/70000", "-o", "out.bin"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(std::filesystem::file_size(dir / "out.bin"), 70000u);
  CliRun text = Gorse(dir, {"fetch", "--settings", "settings.json", "http://cdn.game.invalid/bytes/10"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, HttpTestServer::PatternBytes(10));
  CliRun bad = Gorse(dir, {"fetch", "--settings", "settings.json", "http://cdn.game.invalid/status/404", "-o", "missing.bin"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.bin"));
  EXPECT_NE(bad.err.find("Not2xx status 404"), std::string::npos) << bad.err;
  // A slow answer shows its progress on stderr (lines, not a bar: stderr is no terminal here).
  CliRun slow = Gorse(dir, {"fetch", "--settings", "settings.json", "http://cdn.game.invalid/drip/2500?rate=1000", "-o", "slow.bin"});
  EXPECT_EQ(slow.status, 0) << slow.err;
  EXPECT_NE(slow.err.find("progress "), std::string::npos) << slow.err;
  EXPECT_EQ(slow.err.find("\r["), std::string::npos) << slow.err;
  EXPECT_EQ(std::filesystem::file_size(dir / "slow.bin"), 2500u);
  CliRun outside = Gorse(dir, {"fetch", "--settings", "settings.json", "http://cdn.game.invalid/bytes/10", "-o", "../escape.bin"});
  EXPECT_EQ(outside.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.bin"));
}

// A server table that is given but cannot be used stops both commands with the setting named,
// as it stops the host: probing or fetching the built-in table instead would answer about other
// servers than the ones asked for.
TEST(CliTest, ProbeAndFetchStopOnABadServerTableNamingTheSetting) {
  TempDir dir;
  struct Row {
    const char* what;
    std::string settings;
  };
  const std::vector<Row> rows = {
      {"malformed JSON", R"({"NET_SERVER_TABLE":"{\"services\":[{\"name\":"})"},
      {"wrong shape", R"({"NET_SERVER_TABLE":"{\"services\":42}"})"},
      {"unreadable file", R"({"NET_SERVER_TABLE":"no-such-table.json"})"},
  };
  for (const Row& row : rows) {
    std::ofstream(dir / "settings.json") << row.settings;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"probe", "--settings", "settings.json", "--timeout-ms", "500"},
          std::vector<std::string>{"fetch", "--settings", "settings.json", "http://cdn.game.invalid/x"}}) {
      CliRun r = Gorse(dir, args);
      EXPECT_NE(r.status, 0) << row.what << " " << args[0];
      EXPECT_NE(r.err.find("NET_SERVER_TABLE"), std::string::npos) << row.what << " " << args[0] << ": " << r.err;
      EXPECT_EQ(r.out, "") << row.what << " " << args[0] << ": nothing is probed or fetched";
    }
  }
}
