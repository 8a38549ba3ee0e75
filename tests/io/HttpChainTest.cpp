// Many exchanges driven the way the network library drives them: a chain of steps with the
// compare-and-swap hand-over on "the operation in flight", completions on the pool's threads,
// aborts racing from another thread. Each chain must end exactly once, with the right bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "platform/io/HttpClient.h"
#include "tests/support/http/HttpTestServer.h"

namespace gorse::test {
namespace {

class Chain {
 public:
  Chain(io::HttpClient& client, std::string url) : m_request(client.CreateRequest("GET", url)) {}

  void Start() {
    m_step = &Chain::Send;
    PerformStep();
  }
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
      io::AsyncResult* before = m_pending.load();
      io::AsyncResult* started = nullptr;
      try {
        started = (this->*m_step)();
      } catch (const io::HttpException& e) {
        error = e.Error();
      }
      if (!started) {
        Finish();
        return;
      }
      if (m_pending.compare_exchange_strong(before, started)) return;  // the callback continues
      // The operation completed already: its callback stored it and left the next step to us.
    }
  }

  void OnComplete(io::AsyncResult* result) {
    auto* expected = static_cast<io::AsyncResult*>(result->AsyncState());
    if (m_pending.compare_exchange_strong(expected, result)) return;  // the starter continues
    PerformStep();
  }

  io::AsyncResult* Send() {
    m_step = &Chain::StartDownload;
    return m_request->BeginGetResponse(m_callback, m_pending.load());
  }
  io::AsyncResult* StartDownload() {
    status = m_request->EndGetResponse(m_pending.load())->status;
    m_step = &Chain::ContinueDownload;
    return m_request->BeginRead(m_block, m_callback, m_pending.load());
  }
  io::AsyncResult* ContinueDownload() {
    std::size_t n = m_request->EndRead(m_pending.load());
    if (n == 0) return nullptr;
    body.append(reinterpret_cast<const char*>(m_block.data()), n);
    return m_request->BeginRead(m_block, m_callback, m_pending.load());
  }

  void Finish() {
    finishes.fetch_add(1);
    done.store(true, std::memory_order_release);
  }

  std::unique_ptr<io::HttpRequest> m_request;
  std::atomic<io::AsyncResult*> m_pending{nullptr};
  Step m_step = nullptr;
  std::vector<uint8_t> m_block = std::vector<uint8_t>(1200);
  io::AsyncCallback m_callback = [this](io::AsyncResult* result) { OnComplete(result); };
};

TEST(HttpChainTest, ConcurrentChainsWithFaultsAndAbortsEndExactlyOnce) {
  io::IoPool pool{4};
  HttpTestServer server;
  io::HttpClient client(pool);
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
  for (auto& chain : chains) {
    ASSERT_TRUE(server.WaitFor([&] { return chain->done.load(std::memory_order_acquire); }, std::chrono::seconds(30)));
  }
  for (std::size_t i = 0; i < chains.size(); ++i) {
    SCOPED_TRACE(plan[i].path);
    EXPECT_EQ(chains[i]->finishes.load(), 1);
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
  chains.clear();
  EXPECT_TRUE(server.WaitFor([&] { return client.Stats().requestsActive == 0; }));
}

}  // namespace
}  // namespace gorse::test
