// A network client on a hand-driven clock, and helpers to step it and collect its answers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "netlib/NetworkClient.h"

namespace netlib_test {

struct Answer {
  NetLib::HttpRequestCtx* req;
  NetLib::ResultCode rcode;
  std::string error;
  int status;
  std::string body;
  int64_t contentLength;
};

class ClientHarness {
 public:
  explicit ClientHarness(NetLib::NetworkClientOptions options = {}, bool start = true) {
    ticks = std::make_shared<NetLib::ManualTickSource>(1000);
    options.ticks = ticks;
    client = std::make_unique<NetLib::NetworkClient>(std::move(options));
    if (start) client->Startup();
  }
  ~ClientHarness() {
    if (client) client->Shutdown();
  }

  // Waits until the thread sleeps with everything posted so far handled.
  bool Settle(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!client->IsIdle()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }
  // Moves the clock by ms, makes the thread run its periodic check and waits for its effects.
  void Step(uint32_t ms = 1000) {
    ASSERT_TRUE(Settle()) << "network thread did not settle";
    const int64_t before = client->GetStats().checks;
    ticks->Advance(ms);
    client->Wake();
    if (ms >= 1000) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (client->GetStats().checks <= before && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      ASSERT_GT(client->GetStats().checks, before) << "the periodic check did not run";
    }
    ASSERT_TRUE(Settle()) << "network thread did not settle";
  }

  // Takes every delivered answer (releasing the records), in arrival order.
  std::vector<Answer> Drain() {
    std::vector<Answer> out;
    client->HandleHttpResponse([&](NetLib::HttpResponseCtx& r) {
      out.push_back({r.ReqCtx, r.Rcode, r.ErrorMsg, r.Status, r.BodyText(), r.ContentLength});
      r.Release();
    });
    return out;
  }
  // Waits (bounded) until `n` answers in total have arrived.
  std::vector<Answer> Collect(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::vector<Answer> out;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
      auto got = Drain();
      out.insert(out.end(), got.begin(), got.end());
      if (out.size() < n) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return out;
  }

  std::shared_ptr<NetLib::ManualTickSource> ticks;
  std::unique_ptr<NetLib::NetworkClient> client;
};

inline std::unique_ptr<NetLib::HttpRequestCtx> MakeRequest(uint64_t id, std::string url, std::string method = "GET") {
  auto r = std::make_unique<NetLib::HttpRequestCtx>();
  r->MessageId = id;
  r->Url = std::move(url);
  r->Method = std::move(method);
  return r;
}

}  // namespace netlib_test
