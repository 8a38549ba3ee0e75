// TLS against the test PKI: a valid certificate passes, a wrong host name and an untrusted CA fail
// with a Tls error whose text says why; the name checked is the URL's even with a connect-to mapping.
#include <gtest/gtest.h>

#include "platform/io/HttpClient.h"
#include "tests/io/HttpTestUtil.h"
#include "tests/support/http/HttpTestServer.h"
#include "tests/support/http/TestPki.h"

namespace gorse::test {
namespace {

using Tls = TestServerOptions::Tls;

io::HttpClientOptions TrustingTestCa() {
  io::HttpClientOptions options;
  options.caFile = TestPki::Get().caFile;
  return options;
}

// One row of the peer check: what the server presents, whether the client trusts the test CA, and
// the outcome expected for that pair.
struct TlsCase {
  const char* name;
  Tls identity;
  bool trustTestCa;
  const char* host;        // URL host; connect-to 127.0.0.1 when it is not an IP
  const char* error;       // nullptr: succeeds
};

// Lets gtest print a failing parameter by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TlsCase& c) { return out << c.name; }

class HttpTlsTest : public ::testing::TestWithParam<TlsCase> {
 protected:
  // A fixture member, so it outlives the client that the test body builds on it.
  io::IoPool pool{2};
};

TEST_P(HttpTlsTest, VerifiesThePeer) {
  const TlsCase& c = GetParam();
  TestServerOptions serverOptions;
  serverOptions.tls = c.identity;
  HttpTestServer server(serverOptions);
  // Without trust the client gets default options, so no caFile is set and the test CA is unknown
  // to it.
  io::HttpClient client(pool, c.trustTestCa ? TrustingTestCa() : io::HttpClientOptions{});
  ExchangeSpec spec;
  spec.url = std::string("https://") + c.host + ":" + std::to_string(server.Port()) + "/bytes/300";
  // The test names need no DNS entry: the connection goes to loopback while the URL keeps the name
  // to be verified.
  if (std::string(c.host) != "127.0.0.1") spec.connectTo = "127.0.0.1";
  Exchange ex = RunExchange(client, spec);
  if (!c.error) {
    ASSERT_FALSE(ex.error) << ex.error->message;
    EXPECT_EQ(ex.body, HttpTestServer::PatternBytes(300));
    return;
  }
  // An ASSERT, because the lines below dereference the error.
  ASSERT_TRUE(ex.error) << "connected although it must not";
  EXPECT_EQ(ex.error->kind, io::HttpErrorKind::Tls) << ex.error->message;
  // The row's text is matched as a substring: the offending host for a name mismatch, the
  // certificate complaint for a CA that is not trusted.
  EXPECT_NE(ex.error->message.find(c.error), std::string::npos) << ex.error->message;
  EXPECT_EQ(ex.Status(), 0);
  // The handshake has to fail before the request is sent, so the server must have counted none.
  EXPECT_EQ(server.RequestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, HttpTlsTest,
    ::testing::Values(TlsCase{"ValidByIp", Tls::Good, true, "127.0.0.1", nullptr},
                      TlsCase{"ValidByNameViaConnectTo", Tls::Good, true, "api.gorse.test", nullptr},
                      TlsCase{"LocalhostViaConnectTo", Tls::Good, true, "localhost", nullptr},
                      TlsCase{"NameNotInCertificate", Tls::Good, true, "other.gorse.test", "other.gorse.test"},
                      TlsCase{"WrongHostName", Tls::WrongHost, true, "127.0.0.1", "127.0.0.1"},
                      TlsCase{"UntrustedCa", Tls::UntrustedCa, true, "127.0.0.1", "SSL certificate problem"},
                      TlsCase{"TestCaNotTrustedBySystemStore", Tls::Good, false, "127.0.0.1", "SSL certificate problem"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three POSTs in a row through one client must echo 70000 bytes intact and share a single TLS
// connection.
TEST(HttpTlsPostTest, BodyAndKeepAliveOverTls) {
  io::IoPool pool{2};
  TestServerOptions serverOptions;
  serverOptions.tls = Tls::Good;
  HttpTestServer server(serverOptions);
  io::HttpClient client(pool, TrustingTestCa());
  for (int i = 0; i < 3; ++i) {
    ExchangeSpec spec;
    spec.method = "POST";
    spec.url = server.Url("/echo");
    spec.bodyBlocks = {HttpTestServer::PatternBytes(70000)};
    Exchange ex = RunExchange(client, spec);
    ASSERT_FALSE(ex.error) << ex.error->message;
    EXPECT_EQ(ex.body, HttpTestServer::PatternBytes(70000));
  }
  // One accepted connection for three exchanges shows that the second and third reused the first
  // one's.
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

}  // namespace
}  // namespace gorse::test
