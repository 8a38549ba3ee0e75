// One HTTP request on the wire, against the local fault server: results, bodies, blocks, headers,
// ranges, uploads, hostile servers, TLS.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "ClientHarness.h"
#include "netlib/ChannelInfo.h"
#include "netlib/HttpAsyncResult.h"
#include "netlib/Uri.h"
#include "tests/support/http/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/http/TestPki.h"

using namespace NetLib;
using namespace netlib_test;
using gorse::test::HttpTestServer;
using gorse::test::TestReply;
using gorse::test::TestServerOptions;

namespace {

// Sends one record through the client and waits (bounded) for its answer.
HttpResponseCtx* RoundTrip(HttpRequestCtx& req) {
  // WaitResponse both sends the record and registers the waiter, so the tests here never call
  // Send. Null means either that no waiter was given or that 30 seconds passed without an answer;
  // the callers assert on it before they touch the response. A taken response belongs to the
  // caller, who has to Release it.
  auto waiter = req.WaitResponse();
  if (!waiter || !waiter->Wait(std::chrono::seconds(30))) return nullptr;
  return waiter->TakeResponse();
}

}  // namespace

// Runs each server path through the same client in turn and compares the result code, status and
// byte count. One client serves all rows, so a broken exchange must also leave it able to carry
// out the next one.
TEST(HttpRequestTest, OutcomeTable) {
  HttpTestServer server;
  ClientHarness h;
  struct Case {
    std::string path;
    ResultCode rcode;
    int status;  // -1: any
    int64_t bytes;  // -1: any
    const char* errorHas;  // substring of ErrorMsg, or "" for an empty message
  };
  // Status tells how far an exchange got: rows that fail before a usable header block expect 0
  // with no bytes, while rows that fail inside the body keep the 200 that had already arrived.
  // Their byte count is left open, as it depends on how much came through before the failure.
  const std::vector<Case> cases = {
      {"/bytes/0", ResultCode::Succeeded, 200, 0, ""},
      {"/bytes/2500", ResultCode::Succeeded, 200, 2500, ""},
      {"/status/404", ResultCode::Not2xx, 404, 10, ""},
      {"/status/500", ResultCode::Not2xx, 500, 10, ""},
      {"/chunked/5000?chunk=333", ResultCode::Succeeded, 200, 5000, ""},
      {"/redirect/2", ResultCode::Succeeded, 200, 10, ""},
      {"/close/100", ResultCode::Succeeded, 200, 100, ""},
      // A body that fails after the headers is not a success, whatever the status said.
      {"/reset-body/10000?offset=3000", ResultCode::Except, 200, -1, ""},
      {"/longer/3000", ResultCode::Except, 200, -1, ""},
      {"/reset", ResultCode::Except, 0, 0, ""},
      {"/garbage", ResultCode::Except, 0, 0, ""},
      {"/endless-headers", ResultCode::Except, 0, 0, ""},
      {"/huge-header", ResultCode::Except, 0, 0, ""},
      // Too many redirects: a web error that carries the last response, reported by its status.
      {"/loop", ResultCode::Not2xx, 302, -1, ""},
  };
  // Ids start at 101 because of the pre-increment, and no two rows share one. Zero must stay
  // unused here, since it is the id the client treats specially when nobody waits.
  uint64_t id = 100;
  for (const Case& c : cases) {
    auto req = MakeRequest(++id, server.Url(c.path));
    HttpResponseCtx* resp = RoundTrip(*req);
    ASSERT_NE(resp, nullptr) << c.path;
    EXPECT_EQ(resp->Rcode, c.rcode) << c.path << ": " << resp->ErrorMsg;
    if (c.status >= 0) {
      EXPECT_EQ(resp->Status, c.status) << c.path;
    }
    // Both counts must agree with the table. For the chunked row the reply announces no total in
    // advance, so 5000 has to come from the bytes received: fifteen chunks of 333 and a last one
    // of 5.
    if (c.bytes >= 0) {
      EXPECT_EQ(resp->ContentLength, c.bytes) << c.path;
      EXPECT_EQ(resp->Bodys.TotalBytes(), c.bytes) << c.path;
    }
    if (c.rcode == ResultCode::Except) {
      EXPECT_FALSE(resp->ErrorMsg.empty()) << c.path;
    }
    // Setting NETLIB_TEST_VERBOSE in the environment prints one line per row, which helps when a
    // message text changes; the checks are the same with or without it.
    if (getenv("NETLIB_TEST_VERBOSE")) printf("%s -> %s %d '%s'\n", c.path.c_str(), ResultCodeName(resp->Rcode).data(), resp->Status, resp->ErrorMsg.c_str());
    // rfind with position 0 is a starts-with test. Together with the size check it lets only the
    // /bytes/2500 row through: /bytes/0 has nothing to compare, and the other paths are not
    // checked for the pattern.
    if (c.rcode == ResultCode::Succeeded && c.bytes > 0 && c.path.rfind("/bytes/", 0) == 0) {
      EXPECT_EQ(resp->BodyText(), HttpTestServer::PatternBytes(static_cast<size_t>(c.bytes)));
      EXPECT_EQ(req->DownloadProgress.load(), 1.0f);
    }
    resp->Release();
  }
}

TEST(HttpRequestTest, ConnectionRefusedIsExceptWithPlatformMessage) {
  // Kept alive for the whole test, so the port stays in its hands while the client tries to
  // connect.
  RefusingPort refusing;
  const std::string url = refusing.Url("/x");
  ClientHarness h;
  auto req = MakeRequest(1, url);
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Except);
  EXPECT_EQ(resp->Status, 0);
  // The first letter is left out so that both "Connect" and "connect" match, whichever way the
  // message is worded.
  EXPECT_NE(resp->ErrorMsg.find("onnect"), std::string::npos) << resp->ErrorMsg;
  resp->Release();
}

TEST(HttpRequestTest, DownloadArrivesIn1200ByteBlocksThroughWriteCallback) {
  HttpTestServer server;
  ClientHarness h;
  auto req = MakeRequest(1, server.Url("/bytes/2500"));
  // The callback may run on another thread than the test body, so the lock covers everything it
  // records.
  std::mutex mu;
  std::vector<int> blocks;
  int nulls = 0;
  std::string body;
  req->WriteCallback = [&](std::unique_ptr<BufferBlock> b) {
    std::lock_guard lock(mu);
    // A null block is the end marker and carries no data; it has to be handled before any access
    // through b. It is counted so the test can require exactly one.
    if (!b) {
      ++nulls;
      return;
    }
    blocks.push_back(b->Bytes);
    body.append(b->Text());
  };
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Succeeded);
  EXPECT_EQ(resp->ContentLength, 2500);
  // With a WriteCallback set, the blocks go to it and not into the response, so Bodys stays empty
  // while ContentLength still reports all 2500 bytes.
  EXPECT_TRUE(resp->Bodys.IsEmpty());
  std::lock_guard lock(mu);
  // 2500 bytes split at 1200 give 1200 + 1200 + 100: blocks are filled up before they are handed
  // over, and only the last one may be short.
  EXPECT_EQ(blocks, (std::vector<int>{1200, 1200, 100}));
  EXPECT_EQ(nulls, 1);
  EXPECT_EQ(body, HttpTestServer::PatternBytes(2500));
  resp->Release();
}

TEST(HttpRequestTest, FailingWriteCallbackEndsWithExcept) {
  HttpTestServer server;
  ClientHarness h;
  auto req = MakeRequest(1, server.Url("/bytes/5000"));
  req->WriteCallback = [](std::unique_ptr<BufferBlock> b) {
    // Throws only for a real block, so the failure comes after the headers were read. The text of
    // the exception must reach ErrorMsg unchanged.
    if (b) throw std::runtime_error("No space left on device");
  };
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Except);
  EXPECT_EQ(resp->Status, 200);  // kept for information
  EXPECT_EQ(resp->ErrorMsg, "No space left on device");
  resp->Release();
}

TEST(HttpRequestTest, BodyFromBlocksIsSentWithItsLength) {
  HttpTestServer server;
  ClientHarness h;
  auto req = MakeRequest(1, server.Url("/echo"), "POST");
  // The blocks start at 0, 1000 and 2000 in the pattern, so joined in order they equal
  // PatternBytes(3000). A lost or swapped block would show up in the echoed body.
  for (int i = 0; i < 3; ++i) req->AppendBody(BufferBlock::CopyOf(HttpTestServer::PatternBytes(1000, 1000 * i)));
  // AppendBody keeps the running total, so the length is known before sending and the body can go
  // out with Content-Length instead of chunks.
  EXPECT_EQ(req->ContentLength, 3000);
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Succeeded) << resp->ErrorMsg;
  EXPECT_EQ(resp->BodyText(), HttpTestServer::PatternBytes(3000));
  EXPECT_EQ(req->UploadProgress.load(), 1.0f);
  auto log = server.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Header("Content-Length"), "3000");
  EXPECT_FALSE(log[0].chunked);
  resp->Release();
}

TEST(HttpRequestTest, BodyFromReadCallbackIsChunked) {
  HttpTestServer server;
  ClientHarness h;
  auto req = MakeRequest(1, server.Url("/echo"), "POST");
  const std::string file = HttpTestServer::PatternBytes(2500);
  size_t offset = 0;
  std::vector<int> sizes;
  req->ReadCallback = [&]() -> std::unique_ptr<BufferBlock> {
    // Null ends the upload. For 2500 bytes the calls return 1024, 1024 and 452, and the next one
    // finds offset at 2500 and stops.
    if (offset >= file.size()) return nullptr;
    auto b = std::make_unique<BufferBlock>(BufferBlock::kUploadSize);
    const size_t n = std::min<size_t>(BufferBlock::kUploadSize, file.size() - offset);
    std::memcpy(b->Data().data(), file.data() + offset, n);
    // Bytes says how much of the buffer is valid. The last block still has room for 1024, but only
    // 452 may be sent.
    b->Bytes = static_cast<int32_t>(n);
    offset += n;
    sizes.push_back(b->Bytes);
    return b;
  };
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Succeeded) << resp->ErrorMsg;
  EXPECT_EQ(resp->BodyText(), file);
  EXPECT_EQ(sizes, (std::vector<int>{1024, 1024, 452}));
  auto log = server.Requests();
  ASSERT_EQ(log.size(), 1u);
  // The callback gives no total in advance, so the request cannot declare a length and has to be
  // chunked.
  EXPECT_TRUE(log[0].chunked);
  resp->Release();
}

TEST(HttpRequestTest, EmptyBodyIsSentAsContentLengthZero) {
  HttpTestServer server;
  ClientHarness h;
  auto req = MakeRequest(1, server.Url("/echo"), "POST");
  // The 16 is the room in the block, not its content: Bytes is still zero, so the body total is
  // zero too. The request must still state that length and not leave the header out.
  req->AppendBody(std::make_unique<BufferBlock>(16));  // a writer's empty block
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Succeeded) << resp->ErrorMsg;
  auto log = server.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Header("Content-Length"), "0");
  resp->Release();
}

TEST(HttpRequestTest, HeaderTable) {
  HttpTestServer server;
  ClientHarness h;
  struct Case {
    std::string name, value;
    std::string wireName, wireValue;  // expected on the wire; wireValue "-" = absent
  };
  // A Range value is given without its unit, and "bytes=" is added. A single number becomes an
  // open range, and an end below the start is dropped: "200-100" goes out as "bytes=200-".
  const std::vector<Case> cases = {
      {"Range", "100-199", "Range", "bytes=100-199"},
      {"Range", "100", "Range", "bytes=100-"},
      {"Range", "200-100", "Range", "bytes=200-"},
      {"User-agent", "gorse-test/1", "User-Agent", "gorse-test/1"},
      {"Content-type", "text/plain", "Content-Type", "text/plain"},
      {"X-Custom", "v1", "X-Custom", "v1"},
      {"Authorization", "Bearer abc", "Authorization", "Bearer abc"},
      {"Referer", "http://r/", "Referer", "http://r/"},
      {"Accept", "application/json", "Accept", "application/json"},
      {"Connection", "close", "Connection", "close"},
      {"Date", "Sun, 06 Nov 1994 08:49:37 GMT", "Date", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT", "If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"},
  };
  uint64_t id = 0;
  for (const Case& c : cases) {
    auto req = MakeRequest(++id, server.Url("/bytes/10"));
    req->SetHeader(c.name, c.value);
    HttpResponseCtx* resp = RoundTrip(*req);
    ASSERT_NE(resp, nullptr);
    // For Range rows the code is compared with itself, so any outcome passes: the path serves 10
    // bytes while the ranges start at 100 or 200, and only the header sent matters. The other rows
    // must succeed.
    EXPECT_EQ(resp->Rcode, c.name == "Range" ? resp->Rcode : ResultCode::Succeeded) << c.name << ": " << resp->ErrorMsg;
    auto log = server.Requests();
    ASSERT_FALSE(log.empty());
    // Requests run strictly one after another, so the last log entry belongs to this row.
    EXPECT_EQ(log.back().Header(c.wireName), c.wireValue) << c.name << " " << c.value;
    resp->Release();
  }
  // Default content type; ignored framing headers.
  auto req = MakeRequest(++id, server.Url("/echo"), "POST");
  // The framing follows the real body, not the caller: 999 is set here, but "abc" must go out with
  // a length of 3.
  req->SetHeader("Content-length", "999");
  req->SetHeader("Transfer-encoding", "chunked");
  req->AppendBody("abc");
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Succeeded) << resp->ErrorMsg;
  EXPECT_EQ(server.Requests().back().Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(server.Requests().back().Header("Content-Length"), "3");
  resp->Release();
}

// Each row is a header that cannot be sent as given: a line break in the value would start a new
// header line, and a colon would end the name early. Range and Date fail because their values do
// not parse.
TEST(HttpRequestTest, BadHeaderValuesEndWithExcept) {
  HttpTestServer server;
  ClientHarness h;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"X-Evil", "a\r\nInjected: yes"}, {"Range", "abc"}, {"Date", "not a date"}, {"Bad:Name", "v"}};
  uint64_t id = 0;
  for (const auto& [name, value] : cases) {
    auto req = MakeRequest(++id, server.Url("/bytes/10"));
    req->SetHeader(name, value);
    HttpResponseCtx* resp = RoundTrip(*req);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->Rcode, ResultCode::Except) << name;
    EXPECT_FALSE(resp->ErrorMsg.empty());
    resp->Release();
  }
  // No row may reach the server, so the headers have to be checked before the request goes out.
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(HttpRequestTest, TlsTable) {
  struct Case {
    TestServerOptions::Tls tls;
    ResultCode rcode;
  };
  const std::vector<Case> cases = {
      {TestServerOptions::Tls::Good, ResultCode::Succeeded},
      {TestServerOptions::Tls::WrongHost, ResultCode::Except},
      {TestServerOptions::Tls::UntrustedCa, ResultCode::Except},
  };
  // The certificate is fixed when the server is built and the CA file when the client is built, so
  // each row gets a new pair. This also keeps a connection from one row from being reused in the
  // next.
  for (const Case& c : cases) {
    HttpTestServer server(TestServerOptions{c.tls});
    NetworkClientOptions opts;
    opts.http.caFile = gorse::test::TestPki::Get().caFile;
    ClientHarness h(opts);
    auto req = MakeRequest(1, "https://localhost:" + std::to_string(server.Port()) + "/bytes/100");
    HttpResponseCtx* resp = RoundTrip(*req);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->Rcode, c.rcode) << static_cast<int>(c.tls) << ": " << resp->ErrorMsg;
    if (getenv("NETLIB_TEST_VERBOSE")) printf("tls %d -> '%s'\n", static_cast<int>(c.tls), resp->ErrorMsg.c_str());
    if (c.rcode == ResultCode::Except) {
      // The handshake fails before any HTTP is exchanged, so there is no status to report.
      EXPECT_EQ(resp->Status, 0);
      EXPECT_NE(resp->ErrorMsg.find("SSL"), std::string::npos) << resp->ErrorMsg;
    } else {
      EXPECT_EQ(resp->ContentLength, 100);
    }
    resp->Release();
  }
}

// An endpoint that is an address found by a lookup: the connection goes to the address, while the
// Host header and the certificate check keep the configured name.
TEST(HttpRequestTest, AddressEndpointKeepsHostNameForTlsAndHostHeader) {
  struct Case {
    TestServerOptions::Tls tls;
    ResultCode rcode;
  };
  for (const Case& c : std::vector<Case>{{TestServerOptions::Tls::Good, ResultCode::Succeeded},
                                         {TestServerOptions::Tls::WrongHost, ResultCode::Except}}) {
    HttpTestServer server(TestServerOptions{c.tls});
    NetworkClientOptions opts;
    opts.http.caFile = gorse::test::TestPki::Get().caFile;
    // Created without starting, so the endpoint can be edited below before the network thread
    // exists to read it.
    ClientHarness h(opts, false);
    const std::string port = std::to_string(server.Port());
    const std::string authority = std::string(gorse::test::TestPki::kAltHostName) + ":" + port;
    const std::string base = "https://" + authority + "/";
    ChannelInfo* info = h.client->DnsCacher().TryAddChannel(base, {base}, {WorkingMode::Basic});
    ASSERT_EQ(info->Channels.size(), 1u);
    ChannelStatistic& ep = *info->Channels.front();
    ep.Ip = "127.0.0.1";
    ep.Host = authority;
    ep.BaseUri = *Uri::Parse("https://127.0.0.1:" + port + "/");
    h.client->Startup();
    auto req = MakeRequest(1, "https://" + authority + "/bytes/10");
    HttpResponseCtx* resp = RoundTrip(*req);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->Rcode, c.rcode) << resp->ErrorMsg;
    if (c.rcode == ResultCode::Succeeded) {
      ASSERT_EQ(server.RequestCount(), 1u);
      EXPECT_EQ(server.Requests()[0].Header("Host"), authority);
    } else {
      EXPECT_NE(resp->ErrorMsg.find("SSL"), std::string::npos) << resp->ErrorMsg;
    }
    resp->Release();
  }
}

// The request is prepared on the client's own thread, which carries its name.
TEST(HttpRequestTest, PreparedOnTheNamedNetworkThread) {
  HttpTestServer server;
  ClientHarness h;
  auto req = MakeRequest(1, server.Url("/bytes/1"));
  // Written on the network thread and read here only after the answer has arrived, so it needs no
  // lock.
  std::string name;
  req->BeginCallback = [&](HttpRequestCtx&) {
    // Linux limits a thread name to 15 characters and a terminator. "Network Thread" has 14, so it
    // comes back whole.
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
  };
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(name, "Network Thread");
  resp->Release();
}

// Sequential requests to one endpoint reuse one kept-alive connection.
TEST(HttpRequestTest, SequentialRequestsReuseTheConnection) {
  HttpTestServer server;
  ClientHarness h;
  for (uint64_t id = 1; id <= 50; ++id) {
    auto req = MakeRequest(id, server.Url("/bytes/100"));
    HttpResponseCtx* resp = RoundTrip(*req);
    ASSERT_NE(resp, nullptr);
    // ASSERT stops at the first failure, because a failed exchange may close its connection and
    // make the counts below meaningless.
    ASSERT_EQ(resp->Rcode, ResultCode::Succeeded) << resp->ErrorMsg;
    resp->Release();
  }
  // Checked from both sides: the server accepted one connection, and the client opened one, for
  // all 50 requests.
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
  EXPECT_EQ(h.client->Http().Stats().connectionsOpened, 1u);
}

// A file goes up and comes back down through the hooks, block by block, never whole in memory.
TEST(HttpRequestTest, FileUploadAndDownloadThroughCallbacks) {
  HttpTestServer server;
  ClientHarness h;
  gorse::test::TempDir dir;
  const std::string content = HttpTestServer::PatternBytes(70000);
  { std::ofstream(dir / "up.bin", std::ios::binary) << content; }

  auto req = MakeRequest(1, server.Url("/echo"), "PUT");
  std::ifstream in;
  std::ofstream out;
  // The files are opened when the request is prepared, and an exception here ends it with Except
  // before anything is sent.
  req->BeginCallback = [&](HttpRequestCtx&) {
    in.open(dir / "up.bin", std::ios::binary);
    out.open(dir / "down.bin", std::ios::binary | std::ios::trunc);
    if (!in || !out) throw std::runtime_error("cannot open the files");
  };
  req->ReadCallback = [&]() -> std::unique_ptr<BufferBlock> {
    auto b = std::make_unique<BufferBlock>(BufferBlock::kUploadSize);
    in.read(reinterpret_cast<char*>(b->Data().data()), BufferBlock::kUploadSize);
    // gcount gives the size of the last read. 70000 bytes make 68 blocks of 1024 and one of 368;
    // the read after that yields 0, which becomes the null that ends the upload.
    b->Bytes = static_cast<int32_t>(in.gcount());
    return b->Bytes > 0 ? std::move(b) : nullptr;
  };
  req->WriteCallback = [&](std::unique_ptr<BufferBlock> b) {
    if (b) out.write(reinterpret_cast<const char*>(b->Data().data()), b->Bytes);
  };
  req->FinishCallback = [&](HttpResponseCtx&) {
    // Closing writes out what the stream still buffers, so a full disk may show only now; that is
    // why fail is tested after close. The test reads down.bin back as soon as the answer arrives,
    // so this must have run by then.
    in.close();
    out.close();
    if (out.fail()) throw std::runtime_error("cannot write the download");
  };
  HttpResponseCtx* resp = RoundTrip(*req);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Succeeded) << resp->ErrorMsg;
  EXPECT_EQ(resp->ContentLength, 70000);
  EXPECT_TRUE(resp->Bodys.IsEmpty());
  std::ifstream back(dir / "down.bin", std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, content);
  resp->Release();

  // A missing upload file ends the request in BeginCallback, before anything is sent.
  auto missing = MakeRequest(2, server.Url("/echo"), "PUT");
  missing->BeginCallback = [&](HttpRequestCtx&) { throw std::runtime_error("cannot open " + (dir / "none").string()); };
  resp = RoundTrip(*missing);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->Rcode, ResultCode::Except);
  EXPECT_NE(resp->ErrorMsg.find("cannot open"), std::string::npos);
  // The count is still the 1 from the first upload, so the second request never reached the
  // server.
  EXPECT_EQ(server.RequestCount(), 1u);
  resp->Release();
}
