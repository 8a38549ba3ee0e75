// `gorse probe` and `gorse fetch` against local mirrors: the probe's JSON shape and per-mirror
// results; a fetch through the script path into a file, and a failing one that leaves no file.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <fstream>

#include "tests/netlib/ClientHarness.h"
#include "tests/support/TempDir.h"
#include "tests/support/http/HttpTestServer.h"

using gorse::test::HttpTestServer;
using gorse::test::TempDir;
using gorse::test::TestReply;

namespace {
struct CliRun {
  int status;
  std::string out;
};
CliRun Gorse(const TempDir& dir, const std::string& args) {
  const std::string cmd = "cd '" + dir.path().string() + "' && " GORSE_BINARY " " + args + " 2>" +
                          (dir / "stderr.txt").string();
  CliRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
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
  CliRun r = Gorse(dir, "probe --settings settings.json --timeout-ms 3000");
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
  CliRun ok = Gorse(dir, "fetch --settings settings.json http://cdn.game.invalid/bytes/70000 -o out.bin");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(std::filesystem::file_size(dir / "out.bin"), 70000u);
  CliRun text = Gorse(dir, "fetch --settings settings.json http://cdn.game.invalid/bytes/10");
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, HttpTestServer::PatternBytes(10));
  CliRun bad = Gorse(dir, "fetch --settings settings.json http://cdn.game.invalid/status/404 -o missing.bin");
  EXPECT_EQ(bad.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.bin"));
  std::ifstream err(dir / "stderr.txt");
  std::string errText((std::istreambuf_iterator<char>(err)), {});
  EXPECT_NE(errText.find("Not2xx status 404"), std::string::npos) << errText;
  CliRun outside = Gorse(dir, "fetch --settings settings.json http://cdn.game.invalid/bytes/10 -o ../escape.bin");
  EXPECT_EQ(outside.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.bin"));
}
