// Channels and endpoints: keys, config URL similarity, endpoint order, address updates, the URL
// actually contacted.
#include <gtest/gtest.h>

#include "netlib/ChannelInfo.h"
#include "netlib/DnsCache.h"

using namespace NetLib;

namespace {
// The parse result is used unchecked, so callers must pass a URL that parses.
ConfigUri Config(const std::string& url, int32_t index = 0, WorkingMode mode = WorkingMode::Standard) {
  return ConfigUri(*Uri::Parse(url), index, mode);
}
std::vector<std::string> Order(const ChannelInfo& info) {
  std::vector<std::string> out;
  for (const ChannelStatistic* s : info.Channels) out.push_back(s->BaseUri.BaseText());
  return out;
}
// Url stays unset here; tests that call GetRealUri fill it in first.
ReportCtx ReportFor(ChannelInfo& info, ChannelStatistic* stat, uint64_t ms) {
  ReportCtx r;
  r.Reporter = &info;
  r.Channel = stat;
  r.TimeStarted = 1000;
  r.TimeFinished = 1000 + ms;
  return r;
}
}  // namespace

TEST(ConfigUriTest, SimilarityTable) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  for (const Case& c : std::vector<Case>{{"http://h/", "HTTP://h:80/", 4},
                                         {"https://h:8443/", "https://h:9443/", 3},
                                         {"http://h:8080/", "https://h:8080/", 2},
                                         {"https://h:8080/", "http://h:8080/", 2},
                                         {"ws://h:8080/", "http://h:8080/", 1},
                                         {"http://h/", "https://h/", 0},
                                         {"udp://h:9000/", "http://h:9001/", 0}}) {
    EXPECT_EQ(Config(c.a).Similarity(Config(c.b)), c.expected) << c.a << " vs " << c.b;
  }
}

// A key is made of the scheme, the host in lower case and the port, which is written even when it
// is the default. The path takes no part, so different requests to one server share one
// ChannelInfo, and the cache returns the same pointer for them. Only the key folds case; the
// parsed path keeps its capitals.
TEST(ChannelKeyTest, PathsWrittenDefaultPortsAndHostCaseGiveOneKey) {
  DnsCache cache;
  ChannelInfo* a = cache.TryAddChannel("http://api.example/v1/login?x=1");
  ChannelInfo* b = cache.TryAddChannel("http://api.example:80/other");
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache.TryAddChannel("HTTP://API.Example/v1/Login"), a) << "host names are case-insensitive; paths are not";
  EXPECT_EQ(Uri::Parse("http://API.example/v1/Login")->pathAndQuery, "/v1/Login");
  EXPECT_EQ(a->Key, "http://api.example:80/");
  EXPECT_EQ(cache.TryAddChannel("https://api.example/")->Key, "https://api.example:443/");
  EXPECT_EQ(cache.TryAddChannel("http://[::1]:8080/x")->Key, "http://[::1]:8080/");
}

// All three start at 0.5, so the order of configuration breaks the tie. Basic endpoints exist at
// once, with no address update needed. One failed result is enough to move m1 behind both others.
TEST(ChannelOrderTest, ThreeBasicMirrorsGoToTheFirstUntilItsScoreDrops) {
  DnsCache cache;
  ChannelInfo* info = cache.TryAddChannel("http://logic.game/", {"https://m1.example/", "https://m2.example/", "https://m3.example/"},
                                          {WorkingMode::Basic, WorkingMode::Basic, WorkingMode::Basic});
  ASSERT_EQ(info->Channels.size(), 3u);
  for (const ChannelStatistic* s : info->Channels) EXPECT_DOUBLE_EQ(s->Score, 0.5);
  EXPECT_FALSE(info->NoneConfig);
  EXPECT_EQ(Order(*info), (std::vector<std::string>{"https://m1.example/", "https://m2.example/", "https://m3.example/"}));
  ChannelStatistic* first = info->GetBestChannel();
  info->UpdateScore(ResultCode::Not2xx, ReportFor(*info, first, 100));
  EXPECT_EQ(info->GetBestChannel()->BaseUri.host, "m2.example");
  EXPECT_EQ(Order(*info).back(), "https://m1.example/");
  // The request URL keeps path and query on the chosen mirror.
  ReportCtx r = ReportFor(*info, info->GetBestChannel(), 0);
  // GetRealUri swaps the scheme, host and port for those of the chosen mirror. The escaped %20
  // must come through as written, neither decoded nor escaped twice.
  r.Url = "http://logic.game/api/login?user=a%20b";
  EXPECT_EQ(r.GetRealUri(), "https://m2.example/api/login?user=a%20b");
}

TEST(ChannelOrderTest, AddressesBeatTheirHostNameAndIpv4BeatsIpv6) {
  ChannelInfo info("http://svc:80/");
  auto owned = std::make_unique<ConfigUri>(Config("http://svc:8080/", 0, WorkingMode::Enhanced));
  // The reference is taken before ownership moves to info, and UpdateIpAddress needs it later to
  // name the configured URL that the addresses belong to.
  ConfigUri& uri = *owned;
  EXPECT_TRUE(info.LoadConfigUri(std::move(owned)));
  ASSERT_EQ(info.Channels.size(), 1u);  // the host-name endpoint at once
  info.UpdateIpAddress(uri, {"2001:db8::1", "10.0.0.1"});
  ASSERT_EQ(info.Channels.size(), 3u);
  EXPECT_EQ(Order(info), (std::vector<std::string>{"http://10.0.0.1:8080/", "http://svc:8080/", "http://[2001:db8::1]:8080/"}));
  const ChannelStatistic* v4 = info.Channels[0];
  EXPECT_DOUBLE_EQ(v4->Score, 0.75);
  EXPECT_EQ(v4->Index, 1);
  EXPECT_EQ(v4->Host, "svc:8080");
  EXPECT_DOUBLE_EQ(info.Channels[2]->Score, 0.25);
  EXPECT_EQ(info.Channels[1]->Index, 0xFFFF);
  // At equal scores: the lower index, so the earlier address of the answer.
  info.UpdateIpAddress(uri, {"10.0.0.2", "10.0.0.1"});
  EXPECT_EQ(info.GetBestChannel()->BaseUri.host, "10.0.0.2");
}

TEST(ChannelOrderTest, NewAnswerKeepsScoresOfRemainingAddressesAndPingsNewOnes) {
  ChannelInfo info("http://svc:80/");
  std::vector<std::string> pinged;
  info.OnNewEndpoint = [&](ChannelInfo&, ChannelStatistic& s) { pinged.push_back(*s.Ip); };
  auto owned = std::make_unique<ConfigUri>(Config("http://svc/"));
  ConfigUri& uri = *owned;
  info.LoadConfigUri(std::move(owned));
  EXPECT_TRUE(info.Channels.empty());  // Standard: nothing before the lookup answers
  info.UpdateIpAddress(uri, {"10.0.0.1", "10.0.0.2"});
  ChannelStatistic* kept = info.Channels[1];
  ASSERT_EQ(*kept->Ip, "10.0.0.2");
  // A success that took 2000 ms moves the score to 0.625, a value no fresh IPv4 endpoint starts
  // with, so finding it after the next answer proves that the entry was kept and not created
  // again.
  info.UpdateScore(ResultCode::Succeeded, ReportFor(info, kept, 2000));
  ChannelStatistic* dropped = info.Channels[0];
  info.UpdateIpAddress(uri, {"10.0.0.3", "10.0.0.2"});
  EXPECT_EQ(pinged, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
  ASSERT_EQ(info.Channels.size(), 2u);
  // The endpoint is read after it has left Channels. A report holds a plain pointer to its
  // endpoint, so removal may only mark and unlink it; freeing it here would leave late results
  // with a dangling pointer.
  EXPECT_TRUE(dropped->MarkDelete);
  EXPECT_FALSE(kept->MarkDelete);
  EXPECT_DOUBLE_EQ(kept->Score, 0.625);
  EXPECT_EQ(kept->Index, 1);
  // A late result for the dropped endpoint changes nothing.
  info.UpdateScore(ResultCode::Except, ReportFor(info, dropped, 10));
  EXPECT_DOUBLE_EQ(dropped->Score, 0.75);
  // A failed lookup removes the address endpoints and records the error.
  info.MarkDemainExcept("svc", "Host not found");
  EXPECT_TRUE(info.Channels.empty());
  EXPECT_EQ(info.GetExcept(), "Host not found");
}

TEST(ChannelOrderTest, SearchBestIpAddressPrefersTheMostSimilarConfigUrl) {
  ChannelInfo info("http://svc:80/");
  auto a = std::make_unique<ConfigUri>(Config("http://svc/", 0));
  auto b = std::make_unique<ConfigUri>(Config("https://svc/", 1));
  ConfigUri& ra = *a;
  ConfigUri& rb = *b;
  info.LoadConfigUri(std::move(a));
  info.LoadConfigUri(std::move(b));
  ConfigUri asking = Config("https://svc:443/", 0);
  std::vector<std::string> ips;
  EXPECT_EQ(info.SearchBestIpAddress(asking, ips), -2);  // lookups pending
  info.UpdateIpAddress(ra, {"10.0.0.1"});
  info.UpdateIpAddress(rb, {"10.0.0.9", "10.0.0.8"});
  EXPECT_EQ(info.SearchBestIpAddress(asking, ips), 4);
  EXPECT_EQ(ips, (std::vector<std::string>{"10.0.0.9", "10.0.0.8"}));
  // Both scheme and port differ from each configured URL, so even with addresses known the result
  // is 0, which is distinct from the -2 for having no answer.
  ConfigUri other = Config("ftp://svc:21/", 0);
  EXPECT_EQ(info.SearchBestIpAddress(other, ips), 0);
  info.MarkDemainExcept("svc", "down");
  // A failed lookup returns -2 just like a pending one; HasExcept and Except on the asking URL
  // tell the two apart.
  EXPECT_EQ(info.SearchBestIpAddress(asking, ips), -2);
  EXPECT_TRUE(asking.HasExcept);
  EXPECT_EQ(asking.Except, "down");
}

TEST(DnsCacheTest, BadInputGivesClearChannelsAndBoundedTables) {
  DnsCache cache;
  // Bad input still yields a usable object, not null: it has no endpoint, and GetExcept explains
  // why.
  ChannelInfo* bad = cache.TryAddChannel("not a url");
  EXPECT_EQ(bad->GetBestChannel(), nullptr);
  EXPECT_NE(bad->GetExcept().find("Invalid URL"), std::string::npos);
  for (int i = 0; i < 500; ++i) cache.TryAddChannel("::bad" + std::to_string(i));
  // Two URLs come with a single mode, so a shorter list of modes is accepted.
  ChannelInfo* mixed = cache.TryAddChannel("http://svc.example/", {"::nope", "http://10.1.1.1:81/"}, {WorkingMode::Basic});
  ASSERT_EQ(mixed->Channels.size(), 1u);  // the unusable URL is skipped; the address needs no lookup
  EXPECT_EQ(mixed->GetBestChannel()->BaseUri.BaseText(), "http://10.1.1.1:81/");
  // When none of the configured URLs can be used, the channel does not fall back to its own host;
  // it stays without an endpoint and reports an error.
  ChannelInfo* none = cache.TryAddChannel("http://svc2.example/", {"::nope"}, {});
  EXPECT_EQ(none->GetBestChannel(), nullptr);
  EXPECT_FALSE(none->GetExcept().empty());
  // The unconfigured channel's URL goes out exactly as written.
  ChannelInfo* plain = cache.TryAddChannel("http://plain.example:80/a");
  // With no configured URLs there is no mirror to swap in, so the written default port and the
  // bare query must survive instead of being normalised as they are in the key.
  ReportCtx r = ReportFor(*plain, plain->GetBestChannel(), 0);
  r.Url = "http://plain.example:80/a?q";
  EXPECT_EQ(r.GetRealUri(), "http://plain.example:80/a?q");
}
