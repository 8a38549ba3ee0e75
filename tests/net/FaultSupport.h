// What the fault and delay suites share: a burst of requests with every answer counted per
// record, the exactly-once check, an endpoint's score, a client without lookups, shell steps,
// and re-running one test of this binary as a child in a network namespace of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "netlib/NetworkClient.h"
#include "tests/netlib/ClientHarness.h"
#include "tests/support/RunProcess.h"

namespace net_test {

struct Outcome {
  std::map<const NetLib::HttpRequestCtx*, int> answers;
  std::map<NetLib::ResultCode, int> codes;
  std::chrono::milliseconds took{0};
};

// Sends n requests for url at once and collects every answer (bounded by limit), then checks that
// nothing more comes for them.
inline Outcome RunRequests(NetLib::NetworkClient& client, const std::string& url, int n, uint32_t timeoutMs,
                           int maxRetry, std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::vector<std::unique_ptr<NetLib::HttpRequestCtx>> reqs;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    reqs.push_back(netlib_test::MakeRequest(static_cast<uint64_t>(i + 1), url));
    reqs.back()->TimeoutMs = timeoutMs;
    reqs.back()->MaxRetry = maxRetry;
    EXPECT_TRUE(reqs.back()->Send());
  }
  Outcome out;
  int total = 0;
  const auto until = start + limit;
  while (total < n && std::chrono::steady_clock::now() < until) {
    client.HandleHttpResponse([&](NetLib::HttpResponseCtx& r) {
      ++out.answers[r.ReqCtx];
      ++out.codes[r.Rcode];
      ++total;
      r.Release();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more may come
  client.HandleHttpResponse([&](NetLib::HttpResponseCtx& r) {
    ++out.answers[r.ReqCtx];
    r.Release();
  });
  return out;
}

inline void ExpectEachAnsweredOnce(const Outcome& o, int n) {
  EXPECT_EQ(static_cast<int>(o.answers.size()), n);
  for (const auto& [req, count] : o.answers) EXPECT_EQ(count, 1) << req->Url;
}

// The score of the endpoint with base URL `base` in the channel `key`; -1 when there is none.
inline double ScoreOf(NetLib::NetworkClient& client, const std::string& key, const std::string& base) {
  NetLib::ChannelInfo* info = client.DnsCacher().FindChannel(key);
  if (info == nullptr) return -1;
  for (const NetLib::ChannelStatistic* s : info->Channels) {
    if (s->BaseUri.BaseText() == base) return s->Score;
  }
  return -1;
}

inline NetLib::NetworkClientOptions NoLookups() {
  NetLib::NetworkClientOptions o;
  o.resolver = nullptr;
  return o;
}

// A shell step whose output is not wanted; true when it succeeded.
inline bool Sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Runs the test `filter` of this binary again as a child in a fresh network namespace, with
// `marker`=1 in its environment (the child test runs only then), bounded by limit. Expects the
// child to pass; its output is shown when it does not.
inline void RunChildInNetworkNamespace(const std::string& filter, const std::string& marker, std::chrono::seconds limit) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  gorse::test::ProcessOptions o;
  o.env = {marker + "=1"};
  o.limit = limit;
  gorse::test::ProcessResult r = gorse::test::RunProcess("unshare", {"--net", self, "--gtest_filter=" + filter}, o);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

}  // namespace net_test
