// Many exchanges driven the way the network library drives them: a chain of steps with the
// compare-and-swap hand-over on "the operation in flight", completions on the pool's threads,
// aborts racing from another thread. Each chain must end exactly once, with the right bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "platform/io/HttpClient.h"
#include "tests/support/http/HttpTestServer.h"
#include "tests/support/http/TestPki.h"

namespace gorse::test {
namespace {

// One exchange as a state machine. m_step names the next step; a step ends the operation in
// m_pending, begins another and returns its handle, or null when the body is complete. Steps run
// one at a time, though on changing threads, so only m_pending and the two result flags are
// atomic.
class Chain {
 public:
  Chain(io::HttpClient& client, std::string url) : m_request(client.CreateRequest("GET", url)) {}
  // POSTs `upload` in 1 KiB blocks (chunked when `announceLength` is false).
  Chain(io::HttpClient& client, std::string url, std::string upload, bool announceLength)
      : m_request(client.CreateRequest("POST", url)), m_upload(std::move(upload)) {
    // -1 means the length is unknown, which makes the upload chunked.
    m_request->SetContentLength(announceLength ? static_cast<int64_t>(m_upload.size()) : -1);
  }

  void Start() {
    m_step = &Chain::Send;
    PerformStep();
  }
  // Leaves m_step and m_pending alone: the aborted operation completes with an error, its End
  // throws inside a step, and the chain finishes on the usual path.
  void Abort() { m_request->Abort(); }

  std::atomic<int> finishes{0};
  std::atomic<bool> done{false};
  std::optional<io::HttpError> error;
  std::string body;
  int status = 0;

 private:
  using Step = io::AsyncResult* (Chain::*)();

  void PerformStep() {
    for (;;) {
      // Read before the step runs, because the step passes the same value as the operation's
      // state. Both sides of the hand-over must compare against one and the same old handle.
      io::AsyncResult* before = m_pending.load();
      io::AsyncResult* started = nullptr;
      try {
        started = (this->*m_step)();
      } catch (const io::HttpException& e) {
        // started stays null after a throw, so a failed chain ends through Finish just as a
        // completed one does.
        error = e.Error();
      }
      if (!started) {
        Finish();
        return;
      }
      // Starter and callback both try to swap the old handle for the new one, and the loser runs
      // the next step. If the swap succeeds here, the callback's own swap fails and it carries on,
      // perhaps already on another thread, so nothing of the chain may be touched after this. The
      // scheme needs consecutive operations to have different handles: with equal ones both swaps
      // would succeed and the chain would stop.
      if (m_pending.compare_exchange_strong(before, started)) return;  // the callback continues
      // The operation completed already: its callback stored it and left the next step to us.
    }
  }

  void OnComplete(io::AsyncResult* result) {
    // The state is the value m_pending had when the operation began, the counterpart of `before`
    // in PerformStep.
    auto* expected = static_cast<io::AsyncResult*>(result->AsyncState());
    if (m_pending.compare_exchange_strong(expected, result)) return;  // the starter continues
    PerformStep();
  }

  io::AsyncResult* Send() {
    if (!m_upload.empty()) {
      // The next step is set before the operation begins, since the completion may run it on
      // another thread as soon as the handle is published.
      m_step = &Chain::StartUpload;
      return m_request->BeginGetRequestStream(m_callback, m_pending.load());
    }
    m_step = &Chain::StartDownload;
    return m_request->BeginGetResponse(m_callback, m_pending.load());
  }
  io::AsyncResult* StartUpload() {
    m_request->EndGetRequestStream(m_pending.load());
    return WriteNext();
  }
  io::AsyncResult* ContinueUpload() {
    m_request->EndWrite(m_pending.load());
    if (m_uploaded < m_upload.size()) return WriteNext();
    m_request->CloseRequestStream();
    m_step = &Chain::StartDownload;
    return m_request->BeginGetResponse(m_callback, m_pending.load());
  }
  io::AsyncResult* WriteNext() {
    // An upload of 2500 bytes goes out as 1024, 1024 and 452. Send takes this path only for a
    // non-empty upload, so no block is empty.
    std::size_t n = std::min<std::size_t>(1024, m_upload.size() - m_uploaded);
    std::span<const uint8_t> block(reinterpret_cast<const uint8_t*>(m_upload.data()) + m_uploaded, n);
    m_uploaded += n;
    m_step = &Chain::ContinueUpload;
    return m_request->BeginWrite(block, m_callback, m_pending.load());
  }
  io::AsyncResult* StartDownload() {
    status = m_request->EndGetResponse(m_pending.load())->status;
    m_step = &Chain::ContinueDownload;
    return m_request->BeginRead(m_block, m_callback, m_pending.load());
  }
  io::AsyncResult* ContinueDownload() {
    std::size_t n = m_request->EndRead(m_pending.load());
    // Zero bytes mark the end of the body. Otherwise m_step stays as it is and this step repeats.
    if (n == 0) return nullptr;
    body.append(reinterpret_cast<const char*>(m_block.data()), n);
    return m_request->BeginRead(m_block, m_callback, m_pending.load());
  }

  void Finish() {
    // Counted before the release store, so a thread that sees `done` with an acquire load also
    // sees the count, status, body and error.
    finishes.fetch_add(1);
    done.store(true, std::memory_order_release);
  }

  std::unique_ptr<io::HttpRequest> m_request;
  std::string m_upload;
  std::size_t m_uploaded = 0;
  std::atomic<io::AsyncResult*> m_pending{nullptr};
  Step m_step = nullptr;
  std::vector<uint8_t> m_block = std::vector<uint8_t>(1200);
  io::AsyncCallback m_callback = [this](io::AsyncResult* result) { OnComplete(result); };
};

TEST(HttpChainTest, ConcurrentChainsWithFaultsAndAbortsEndExactlyOnce) {
  io::IoPool pool{4};
  HttpTestServer server;
  io::HttpClient client(pool);
  // A fixed seed gives the same plan in each run; only the thread timing varies.
  std::mt19937 random(12345);
  struct Planned {
    std::string path;
    std::size_t size;
    bool fails;
    bool abort;
  };
  constexpr int kChains = 300;
  std::vector<Planned> plan;
  for (int i = 0; i < kChains; ++i) {
    std::size_t size = random() % 20000;
    // Draws 4 and 5 share the default branch, so about a third of the chains are plain downloads,
    // a quarter of them aborted. A stalled body has to be aborted, or its chain would not end by
    // itself.
    switch (random() % 6) {
      case 0: plan.push_back({"/reset-body/" + std::to_string(size + 2), size + 2, true, false}); break;
      case 1: plan.push_back({"/longer/" + std::to_string(size), size, true, false}); break;
      case 2: plan.push_back({"/chunked/" + std::to_string(size) + "?chunk=500", size, false, false}); break;
      case 3: plan.push_back({"/stall-body/" + std::to_string(size + 2), size + 2, true, true}); break;
      default: plan.push_back({"/bytes/" + std::to_string(size), size, false, random() % 4 == 0}); break;
    }
  }
  std::vector<std::unique_ptr<Chain>> chains;
  for (const auto& p : plan) chains.push_back(std::make_unique<Chain>(client, server.Url(p.path)));
  for (std::size_t i = 0; i < chains.size(); ++i) {
    chains[i]->Start();
    if (plan[i].abort && i % 2 == 0) chains[i]->Abort();  // right after the start
  }
  for (std::size_t i = 1; i < chains.size(); i += 2)
    if (plan[i].abort) chains[i]->Abort();  // later, racing the steps on the pool
  for (std::size_t i = 0; i < chains.size(); ++i) {
    ASSERT_TRUE(server.WaitFor([&] { return chains[i]->done.load(std::memory_order_acquire); }, std::chrono::seconds(30)))
        << plan[i].path << (plan[i].abort ? " (aborted" : " (not aborted") << (i % 2 ? ", late)" : ", early)")
        << " active transfers " << client.Stats().requestsActive;
  }
  for (std::size_t i = 0; i < chains.size(); ++i) {
    SCOPED_TRACE(plan[i].path);
    EXPECT_EQ(chains[i]->finishes.load(), 1);
    // A plain download that was aborted may still win the race and succeed, so it is held to
    // neither outcome; if it did fail, the error must be the abort.
    if (!plan[i].fails && !plan[i].abort) {
      ASSERT_FALSE(chains[i]->error) << chains[i]->error->message;
      EXPECT_EQ(chains[i]->status, 200);
      EXPECT_TRUE(chains[i]->body == HttpTestServer::PatternBytes(plan[i].size));
    } else if (plan[i].fails) {
      EXPECT_TRUE(chains[i]->error);
    }
    if (chains[i]->error && plan[i].abort && !plan[i].fails) {
      EXPECT_EQ(chains[i]->error->kind, io::HttpErrorKind::Aborted);
    }
  }
  // Destroying the chains releases their requests, after which the client must count no active
  // transfer.
  chains.clear();
  EXPECT_TRUE(server.WaitFor([&] { return client.Stats().requestsActive == 0; }));
}

TEST(HttpChainTest, ConcurrentUploadsOverTlsWithAborts) {
  io::IoPool pool{4};
  TestServerOptions serverOptions;
  serverOptions.tls = TestServerOptions::Tls::Good;
  HttpTestServer server(serverOptions);
  io::HttpClientOptions options;
  options.caFile = TestPki::Get().caFile;
  io::HttpClient client(pool, options);
  std::mt19937 random(777);
  constexpr int kChains = 60;
  std::vector<std::string> uploads;
  std::vector<bool> aborted;
  std::vector<std::unique_ptr<Chain>> chains;
  for (int i = 0; i < kChains; ++i) {
    // Lengths run from 1 to 40000, and the pattern starts at a different offset for each chain, so
    // bodies swapped between chains would show.
    uploads.push_back(HttpTestServer::PatternBytes(1 + random() % 40000, i));
    aborted.push_back(random() % 5 == 0);
    chains.push_back(std::make_unique<Chain>(client, server.Url("/echo"), uploads.back(), i % 2 == 0));
  }
  for (auto& chain : chains) chain->Start();
  for (int i = 0; i < kChains; ++i)
    if (aborted[i]) chains[i]->Abort();
  for (auto& chain : chains)
    ASSERT_TRUE(server.WaitFor([&] { return chain->done.load(std::memory_order_acquire); }, std::chrono::seconds(60)));
  for (int i = 0; i < kChains; ++i) {
    EXPECT_EQ(chains[i]->finishes.load(), 1);
    // An abort that came too late leaves no error, and that chain must then pass the full checks
    // below like the others.
    if (aborted[i] && chains[i]->error) {
      EXPECT_EQ(chains[i]->error->kind, io::HttpErrorKind::Aborted) << chains[i]->error->message;
      continue;
    }
    ASSERT_FALSE(chains[i]->error) << chains[i]->error->message;
    EXPECT_EQ(chains[i]->status, 200);
    EXPECT_TRUE(chains[i]->body == uploads[i]) << "chain " << i;
  }
  // Four connections carry everything; an aborted exchange costs at most the connection it was on.
  EXPECT_LE(server.ConnectionsAccepted(), 4 + static_cast<int>(std::count(aborted.begin(), aborted.end(), true)));
}

}  // namespace
}  // namespace gorse::test
