// One mirror of a service for fault tests: a local HTTP server whose "/api" and "/ping" answers
// take a settable latency, status or fault, counting what it served. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "tests/support/http/HttpTestServer.h"

namespace gorse::test {

class Mirror {
 public:
  explicit Mirror(TestServerOptions options = {});
  void SetLatency(std::chrono::milliseconds latency) { m_latencyMs.store(latency.count()); }
  void SetStatus(int status) { m_status.store(status); }
  // Fault::None for normal answers; e.g. ResetBeforeHeaders for a mirror that dies mid-request.
  void SetFault(Fault fault) { m_fault.store(static_cast<int>(fault)); }
  std::string BaseUrl() const { return m_server->BaseUrl() + "/"; }
  int ApiRequests() const { return m_api.load(); }
  int Pings() const { return m_pings.load(); }
  HttpTestServer& Server() { return *m_server; }

 private:
  TestReply Answer(const std::string& body);
  std::atomic<int64_t> m_latencyMs{0};
  std::atomic<int> m_status{200};
  std::atomic<int> m_fault{static_cast<int>(Fault::None)};
  std::atomic<int> m_api{0}, m_pings{0};
  std::unique_ptr<HttpTestServer> m_server;
};

}  // namespace gorse::test
