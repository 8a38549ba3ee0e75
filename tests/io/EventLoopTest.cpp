// The HTTP client on an EventLoop: curl runs on the loop's one thread, every callback runs there,
// and the loop sleeps (no handler runs) when nothing is in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/io/EventLoop.h"
#include "tests/io/HttpTestUtil.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

using gorse::test::HttpTestServer;
using gorse::test::TestReply;

// Runs the loop on its own thread until stopped.
class LoopThread {
 public:
  LoopThread() {
    m_thread = std::thread([this] {
      m_id = std::this_thread::get_id();
      m_ready = true;
      while (!m_stop.load()) m_loop.RunOneFor(std::chrono::milliseconds(100));
      m_loop.Retire();
    });
    while (!m_ready.load()) std::this_thread::yield();
  }
  ~LoopThread() { Stop(); }
  void Stop() {
    m_stop = true;
    m_loop.Wake();
    if (m_thread.joinable()) m_thread.join();
  }
  io::EventLoop& Loop() { return m_loop; }
  std::thread::id Id() const { return m_id; }

 private:
  io::EventLoop m_loop;
  std::atomic<bool> m_ready{false}, m_stop{false};
  std::thread::id m_id;
  std::thread m_thread;
};

TEST(EventLoopTest, HttpClientOnALoopRunsEveryCallbackOnTheLoopThread) {
  HttpTestServer server;
  server.Route("/hello", TestReply::Ok("hello world"));
  LoopThread runner;
  {
    io::HttpClient client(runner.Loop());
    std::atomic<int> offLoop{0}, calls{0};
    gorse::test::OpWaiter waiter;
    for (int i = 0; i < 3; ++i) {
      auto req = client.CreateRequest("GET", server.Url("/hello"));
      io::AsyncCallback cb = [&](io::AsyncResult* ar) {
        ++calls;
        // A read of bytes already buffered completes inside Begin, on the caller's thread.
        if (!ar->CompletedSynchronously() && std::this_thread::get_id() != runner.Id()) ++offLoop;
        waiter.Callback()(ar);
      };
      auto* op = req->BeginGetResponse(cb, nullptr);
      ASSERT_TRUE(waiter.Wait(op));
      EXPECT_EQ(req->EndGetResponse(op)->status, 200);
      uint8_t buf[64];
      size_t total = 0;
      for (;;) {
        auto* rd = req->BeginRead(buf, cb, nullptr);
        ASSERT_TRUE(waiter.Wait(rd));
        size_t n = req->EndRead(rd);
        if (n == 0) break;
        total += n;
      }
      EXPECT_EQ(total, 11u);
      req->CloseResponse();
    }
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(offLoop.load(), 0) << "callbacks ran off the loop thread";
    EXPECT_EQ(client.Stats().connectionsOpened, 1u);  // kept alive across the three requests
    // Close on a thread other than the loop's while the loop runs: posted there, waited for.
    client.Close();
    auto late = client.CreateRequest("GET", server.Url("/hello"));
    auto* op = late->BeginGetResponse(waiter.Callback(), nullptr);
    ASSERT_TRUE(waiter.Wait(op));
    EXPECT_THROW(late->EndGetResponse(op), io::HttpException);
  }
  runner.Stop();
}

TEST(EventLoopTest, RunOneForReturnsOnWakeAndOnItsLimit) {
  io::EventLoop loop;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(loop.RunOneFor(std::chrono::milliseconds(20)), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(19));
  EXPECT_TRUE(loop.InLoopThread());
  std::thread([&] { loop.Wake(); }).join();
  EXPECT_EQ(loop.RunOneFor(std::chrono::seconds(10)), 1u);
  EXPECT_EQ(loop.Poll(), 0u);
}

}  // namespace
