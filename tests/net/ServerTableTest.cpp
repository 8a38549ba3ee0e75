// The server table: its JSON shape and what it refuses, the test-mode column with the selected
// test server's name, the cap on expanded URLs, and a built-in table that reaches nobody.
#include <gtest/gtest.h>

#include <string>

#include "net/ServerTable.h"
#include "netlib/Uri.h"

namespace {

using net::ServerTable;

// Checks the server table from JSON text to the URLs a client would use. Parse either yields a
// table or refuses with a reason, and ConfigsFor then picks a service's mirrors or, in test mode,
// its test URLs with the server name filled in. The later tests cover the limits on input and
// expansion, and the hosts of the built-in table.
TEST(ServerTable, ParsesServicesPingsAndTheTestServer) {
  auto t = ServerTable::Parse(R"({"services":[
      {"name":"logic","url":"http://logic.game.test/","mirrors":["https://a.test/","https://b.test/"],
       "test":["http://{server}.dev.test/"]},
      {"url":"http://sso.game.test/"}],
    "pings":[{"url":"http://logic.game.test/ping"},{"url":"http://sso.game.test/ping","method":"HEAD"}],
    "testServer":"qa2"})",
                              nullptr);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->services.size(), 2u);
  EXPECT_EQ(t->services[0].name, "logic");
  EXPECT_EQ(t->services[0].mirrors, (std::vector<std::string>{"https://a.test/", "https://b.test/"}));
  EXPECT_TRUE(t->services[1].mirrors.empty());
  ASSERT_EQ(t->pings.size(), 2u);
  // The first ping gives no method, so GET is the default.
  EXPECT_EQ(t->pings[0].method, "GET");
  EXPECT_EQ(t->pings[1].method, "HEAD");
  EXPECT_EQ(t->defaultTestServer, "qa2");
  // Outside test mode the mirrors come back unchanged and the server name plays no part.
  EXPECT_EQ(t->ConfigsFor(t->services[0], false, "qa2"), t->services[0].mirrors);
  EXPECT_EQ(t->ConfigsFor(t->services[0], true, "qa2"), std::vector<std::string>{"http://qa2.dev.test/"});
}

TEST(ServerTable, RefusesWhatIsNotATableWithAReason) {
  // Each reason is only a part of the expected message. The row with 100000 open brackets makes
  // sure that deep nesting ends in a refusal and not in an exhausted stack.
  struct Case {
    std::string json;
    std::string reason;
  } cases[] = {
      {"", "the server table:"},
      {"[]", "not a JSON object"},
      {"{\"services\":[]} trailing", "the server table:"},
      {"{}", "\"services\" must be a list"},
      {"{\"services\":{}}", "\"services\" must be a list"},
      {"{\"services\":[7]}", "every service needs a \"url\" text"},
      {"{\"services\":[{\"url\":3}]}", "every service needs a \"url\" text"},
      {"{\"services\":[{\"url\":\"http://a/\",\"mirrors\":\"http://b/\"}]}", "\"mirrors\" must be a list"},
      {"{\"services\":[{\"url\":\"http://a/\",\"test\":[1]}]}", "\"test\" must hold texts only"},
      {"{\"services\":[],\"pings\":[{\"method\":\"GET\"}]}", "every ping needs a \"url\" text"},
      {"{\"services\":[" + std::string(100000, '[') + "]}", "the server table:"},
  };
  std::string many = "{\"services\":[";
  // Builds 65 well-formed services, one above the limit, so that only their number can be the
  // cause of the refusal.
  for (int i = 0; i < 65; ++i) many += std::string(i ? "," : "") + "{\"url\":\"http://s" + std::to_string(i) + "/\"}";
  many += "]}";
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ServerTable::Parse(c.json, &error)) << c.json.substr(0, 60);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.json.substr(0, 60) << " -> " << error;
  }
  std::string error;
  EXPECT_FALSE(ServerTable::Parse(many, &error));
  EXPECT_NE(error.find("at most 64 services"), std::string::npos) << error;
  // 2 << 20 is 2 MiB of blanks. They are no valid JSON either, so the expected reason shows that
  // the size is judged first.
  EXPECT_FALSE(ServerTable::Parse(std::string(2 << 20, ' '), &error));
  EXPECT_NE(error.find("larger than 1 MiB"), std::string::npos) << error;
}

// 100 marks times a name of 1000 characters would give a URL of over 100,000 characters. That URL
// alone is left out, and the one with a single mark still expands.
TEST(ServerTable, ATestServerNameThatWouldBlowUpAUrlSkipsIt) {
  ServerTable t;
  std::string marks;
  for (int i = 0; i < 100; ++i) marks += "{server}";
  net::ServerEntry e{"logic", "http://logic.game.test/", {}, {"http://" + marks + ".test/", "http://{server}.ok.test/"}};
  const std::string longName(1000, 'x');
  EXPECT_EQ(t.ConfigsFor(e, true, longName), std::vector<std::string>{"http://" + longName + ".ok.test/"});
  // A name holding the mark itself is put in once per mark, never expanded again.
  EXPECT_EQ(t.ConfigsFor(e, true, "{server}")[1], "http://{server}.ok.test/");
}

TEST(ServerTable, TheBuiltInTableReachesNoRealHost) {
  ServerTable t = ServerTable::Default();
  ASSERT_EQ(t.services.size(), 6u);
  // ".invalid" has eight characters, so a size above 8 demands a label in front of it. That
  // top-level domain is reserved and never resolves in public DNS.
  auto invalidHost = [](const std::string& url) {
    auto u = NetLib::Uri::Parse(url);
    return u && u->host.size() > 8 && u->host.ends_with(".invalid");
  };
  for (const net::ServerEntry& e : t.services) {
    EXPECT_TRUE(invalidHost(e.url)) << e.url;
    // Mirrors and test URLs are separate lists, so both modes are checked for every service.
    for (const std::string& m : t.ConfigsFor(e, false, "dev1")) EXPECT_TRUE(invalidHost(m)) << m;
    for (const std::string& m : t.ConfigsFor(e, true, "dev1")) EXPECT_TRUE(invalidHost(m)) << m;
  }
  for (const net::PingTarget& p : t.pings) EXPECT_TRUE(invalidHost(p.url)) << p.url;
}

}  // namespace
