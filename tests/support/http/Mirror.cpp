/*
 * Serves two counted routes whose replies are built from atomics read at each request, so a test
 * can change behaviour while running.
 */
#include "tests/support/http/Mirror.h"

namespace gorse::test {

Mirror::Mirror(TestServerOptions options) : m_server(std::make_unique<HttpTestServer>(std::move(options))) {
  m_server->Route("/api", [this](const TestRequest&) {
    ++m_api;
    return Answer("api");
  });
  m_server->Route("/ping", [this](const TestRequest&) {
    ++m_pings;
    return Answer("pong");
  });
}

TestReply Mirror::Answer(const std::string& body) {
  const auto fault = static_cast<Fault>(m_fault.load());
  // A fault takes precedence: the set status and latency are then ignored, and the reply carries
  // status 200.
  if (fault != Fault::None) return TestReply::WithFault(fault, body);
  TestReply reply = TestReply::Status(m_status.load(), body);
  if (const int64_t ms = m_latencyMs.load(); ms > 0) {
    reply.fault = Fault::StallBeforeHeaders;
    reply.stall = std::chrono::milliseconds(ms);
  }
  return reply;
}

}  // namespace gorse::test
