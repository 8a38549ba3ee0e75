// A network client on a hand-driven clock, and helpers to step it and collect its answers.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A 127.0.0.1 port that refuses connections for as long as this lives: bound, never listening, so
// no other process can take it over while the test runs.
class RefusingPort {
 public:
  RefusingPort() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    socklen_t len = sizeof addr;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
  }
  ~RefusingPort() {
    if (m_fd >= 0) close(m_fd);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

inline std::unique_ptr<NetLib::HttpRequestCtx> MakeRequest(uint64_t id, std::string url, std::string method = "GET") {
  auto r = std::make_unique<NetLib::HttpRequestCtx>();
  r->MessageId = id;
  r->Url = std::move(url);
  r->Method = std::move(method);
  return r;
}

}  // namespace netlib_test
