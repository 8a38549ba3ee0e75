// Records and steps: the 64-bit clock across wraps, the step hand-over (synchronous completion,
// errors, races), deadlines, waitable handles, result names and blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "netlib/AsyncExchange.h"
#include "netlib/AsyncResult.h"
#include "netlib/BaseRequest.h"
#include "netlib/BufferChain.h"
#include "netlib/NetworkClient.h"
#include "netlib/ResultCode.h"
#include "netlib/TickCounter.h"
#include "netlib/Uri.h"

using namespace NetLib;

// Tests the parts beneath the HTTP client one by one, without sending a request. Clock and
// deadline tests use a ManualTickSource, so wraps and expiry are set up by hand instead of waited
// for. The step tests derive from AsyncExchange and feed it a fake operation that completes on the
// starting thread or on a new one, then count steps and finishes. DeadlineProbe plays the same
// part for BaseRequest by recording the abort that CheckIdle asks for.
TEST(ResultCodeTest, NamesAndValues) {
  const std::vector<std::pair<ResultCode, std::string_view>> cases = {
      {ResultCode::Succeeded, "Succeeded"}, {ResultCode::Not2xx, "Not2xx"},   {ResultCode::Abort, "Abort"},
      {ResultCode::Timeout, "Timeout"},     {ResultCode::Unavailable, "Unavailable"},
      {ResultCode::Except, "Except"},       {ResultCode::Unknown, "Unknown"},
  };
  int value = 0;
  for (auto [code, name] : cases) {
    EXPECT_EQ(static_cast<int>(code), value++);
    EXPECT_EQ(ResultCodeName(code), name);
  }
}

TEST(TickCounterTest, ExtendAcrossWraps) {
  // Extend joins the last 64-bit value with a fresh 32-bit reading. From 0x1FFFFFFF0 a reading of
  // 5 is below the old low half FFFFFFF0, so the high part goes from 1 to 2, giving 0x200000005.
  struct Case {
    uint64_t last;
    uint32_t t;
    uint64_t expected;
  };
  const std::vector<Case> cases = {
      {0x7FFFFFFEull, 0x7FFFFFFFu, 0x7FFFFFFFull},
      {0x7FFFFFFFull, 0x80000000u, 0x80000000ull},      // signed 32-bit wrap to negative
      {0xFFFFFFFFull, 0x00000000u, 0x100000000ull},     // unsigned wrap to 0 carries into bit 32
      {0x1FFFFFFF0ull, 0x00000005u, 0x200000005ull},
      {0x100000000ull, 0x00000010u, 0x100000010ull},
  };
  for (const Case& c : cases) EXPECT_EQ(TickCounter::Extend(c.last, c.t), c.expected) << std::hex << c.last;
}

TEST(TickCounterTest, KeepsIncreasingThroughBothWraps) {
  // Sixteen ticks below the signed limit, so the 64 single steps cross into negative readings at
  // the sixteenth.
  auto src = std::make_shared<ManualTickSource>(0x7FFFFFF0);
  TickCounter clock(src);
  uint64_t prev = clock.Tick();
  for (int i = 0; i < 0x40; ++i) {
    src->Advance(1);
    const uint64_t now = clock.Tick();
    EXPECT_EQ(now, prev + 1);
    prev = now;
  }
  // Jumps ahead to sixteen ticks below the unsigned wrap; prev is read again because the loop
  // compares single steps only.
  src->Set(static_cast<int32_t>(0xFFFFFFF0u));
  prev = clock.Tick();
  for (int i = 0; i < 0x40; ++i) {
    src->Advance(1);
    const uint64_t now = clock.Tick();
    EXPECT_EQ(now, prev + 1);
    prev = now;
  }
  // Ends at 0x100000030, which shows that the wrap carried into bit 32 and did not restart at 0.
  EXPECT_GT(prev, 0xFFFFFFFFull);
}

TEST(TickCounterTest, ConcurrentReadersNeverGoBackwards) {
  // The sign change comes after 256 of the mover's 20000 steps, so most of the run lies beyond it.
  auto src = std::make_shared<ManualTickSource>(0x7FFFFF00);
  TickCounter clock(src);
  std::atomic<bool> stop{false};
  std::thread mover([&] {
    for (int i = 0; i < 20000; ++i) src->Advance(1);
    stop = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> backwards{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      // Order is demanded within one reader only; readers are not compared with each other.
      uint64_t prev = 0;
      while (!stop) {
        uint64_t now = clock.Tick();
        // The upper bound catches a false carry: a value 2^32 too high would not look like a step
        // back at first. The slack of 30000 covers the 20000 real steps.
        if (now < prev || now > 0x7FFFFF00ull + 30000) backwards++;
        prev = now;
      }
    });
  }
  // The mover sets stop as its last act, so the readers can only end after it.
  mover.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(backwards.load(), 0);
}

namespace {

// An operation of a fake platform: completes inside Begin, or later from another thread.
class FakeOp : public io::AsyncResult {
 public:
  void Start(void* state) { Arm(state); }
  void Complete(bool sync) { MarkCompleted(sync); }
};

class CountingExchange : public AsyncExchange {
 public:
  // kSync completes each operation before Next returns, kAsync completes it on a new thread, and
  // kThrowAt2 behaves like kSync until the second step throws.
  enum Mode { kSync, kAsync, kThrowAt2 };
  explicit CountingExchange(Mode mode, int steps) : m_mode(mode), m_steps(steps) {}

  void Run() { OnStepStart(static_cast<StepFn>(&CountingExchange::Next)); }
  // A plain int is enough because steps follow one another and the tests read it after the chain
  // has ended; finished is atomic because the test thread polls it while steps run elsewhere.
  int ran = 0;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;

 protected:
  void OnStepFinish() override { finished.fetch_add(1); }

 private:
  // One step: returns the operation it started, or null to end the chain. The ending call is
  // counted too, so ran ends one above the number of operations.
  io::AsyncResult* Next() {
    ++ran;
    if (m_mode == kThrowAt2 && ran == 2) throw std::runtime_error("step two failed");
    if (ran > m_steps) return nullptr;
    // Step 1 uses slot 1, step 2 slot 0, step 3 slot 1 again, so a step never arms the record
    // whose completion led to it.
    FakeOp* op = &m_ops[ran % 2];  // two alternating slots, as the platform does
    // Must come before any completion, since in kAsync mode the new thread may complete the
    // operation at once.
    op->Start(PendingState());
    if (m_mode == kSync || m_mode == kThrowAt2) {
      op->Complete(true);
      // The callback arrives while Next is still running, before the caller has been given op;
      // this is the synchronous hand-over under test.
      GeneicCallback(op);
    } else {
      // op is captured by value because the local is gone once Next returns, possibly before the
      // thread runs.
      threads.emplace_back([this, op] {
        op->Complete(false);
        GeneicCallback(op);
      });
    }
    return op;
  }
  Mode m_mode;
  int m_steps;
  FakeOp m_ops[2];
};

}  // namespace

TEST(AsyncExchangeTest, SynchronousCompletionContinuesOnStartingThread) {
  CountingExchange ex(CountingExchange::kSync, 5);
  ex.Run();
  EXPECT_EQ(ex.ran, 6);  // five operations, then the step that ends the chain
  EXPECT_EQ(ex.finished.load(), 1);
  EXPECT_FALSE(ex.Except);
}

TEST(AsyncExchangeTest, StepErrorFinishesOnceWithExcept) {
  // The throw comes before the second operation is started, so no callback is left to end the
  // chain; the base has to finish it from the exception.
  CountingExchange ex(CountingExchange::kThrowAt2, 5);
  ex.Run();
  EXPECT_EQ(ex.finished.load(), 1);
  ASSERT_TRUE(ex.Except);
  EXPECT_EQ(ex.ExceptMessage(), "step two failed");
}

// Completions race the starting thread's publish; every step must run once and the chain end once.
TEST(AsyncExchangeTest, RacingCompletionsRunEachStepOnce) {
  // Which side wins the race depends on scheduling, so many short rounds are run to meet both
  // orders.
  for (int round = 0; round < 300; ++round) {
    CountingExchange ex(CountingExchange::kAsync, 8);
    ex.Run();
    // Each completion thread starts the next step before it exits, so join until none is left.
    for (size_t joined = 0;;) {
      while (ex.finished.load() == 0) std::this_thread::yield();
      // threads vector is only appended by the running step; after finish nothing appends.
      for (; joined < ex.threads.size(); ++joined) ex.threads[joined].join();
      break;
    }
    // Eight operations plus the step that returns null.
    EXPECT_EQ(ex.ran, 9);
    EXPECT_EQ(ex.finished.load(), 1);
  }
}

namespace {
// Abort only records its arguments, so a test can see what CheckIdle decided without a request on
// the wire; the other overrides do nothing.
class DeadlineProbe : public BaseRequest {
 public:
  using BaseRequest::BaseRequest;
  uint64_t GetMessageId() const override { return 1; }
  RemotingCall* GetRemotingCall() const override { return nullptr; }
  StepFn OnStepBefore() override { return nullptr; }
  void Abort(ResultCode rcode, std::string_view msg) override {
    code = rcode;
    // Copied into a string because the view need not outlive the call.
    text = msg;
  }
  void Clear() override {}
  ResultCode code = ResultCode::Unknown;
  std::string text;

 protected:
  void OnStepFinish() override {}
};
}  // namespace

TEST(BaseRequestTest, CheckIdleDeadlines) {
  struct Case {
    uint64_t hardOffset, softOffset;  // relative to now, 0 = unset; 1 = passed
    const char* expected;
  };
  auto src = std::make_shared<ManualTickSource>(5000);
  NetworkClientOptions opts;
  opts.ticks = src;
  opts.ioThreads = 1;
  NetworkClient client(opts);
  const std::vector<Case> cases = {
      {1, 1, "Timeout"},  // both passed: the hard deadline wins
      {0, 1, "LowSpeed"},
      {1, 0, "Timeout"},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    // A new probe for each case, so text is empty again and the last case can show that no abort
    // came.
    DeadlineProbe req(client);
    req.Reset("http://127.0.0.1/", nullptr, nullptr);
    const uint64_t now = req.Timer.Tick();
    // One tick in the past; with a zero offset the deadline stays as Reset left it.
    if (c.hardOffset) req.HardDeadLine = now - 1;
    if (c.softOffset) req.SoftDeadLine = now - 1;
    req.CheckIdle();
    EXPECT_EQ(req.text, c.expected);
    if (*c.expected) {
      // Both deadlines report the same code, so only the text tells the hard one from the soft
      // one.
      EXPECT_EQ(req.code, ResultCode::Timeout);
    }
  }
}

TEST(AsyncResultTest, PollingReportsEachEmptySliceThenCompletion) {
  auto result = std::make_shared<FlushAsyncResult>(true);
  std::vector<bool> calls;
  // Atomic because the completer thread reads it while the polling callback counts.
  std::atomic<int> slices{0};
  std::thread completer([&] {
    while (slices.load() < 3) std::this_thread::yield();
    // Runs only after the third empty slice was reported; the callback waits for it, so the report
    // that follows is the final true.
    result->Notify();
  });
  result->Polling(5, [&](bool done) {
    calls.push_back(done);
    if (!done) slices.fetch_add(1);
    // Hold the third slice's report until the completion is in, so exactly three slices pass.
    if (!done && slices.load() == 3) {
      while (!result->IsCompleted()) std::this_thread::yield();
    }
  });
  completer.join();
  EXPECT_EQ(calls, (std::vector<bool>{false, false, false, true}));
}

TEST(AsyncResultTest, WaitWithLimit) {
  auto result = std::make_shared<FlushAsyncResult>(true);
  EXPECT_FALSE(result->Wait(std::chrono::milliseconds(1)));
  result->Notify();
  EXPECT_TRUE(result->Wait(std::chrono::milliseconds(1)));
  // A second wait succeeds as well: the first one does not use up the completion.
  EXPECT_TRUE(result->Wait());
  auto noEvent = std::make_shared<FlushAsyncResult>(false);
  EXPECT_FALSE(noEvent->Wait(std::chrono::milliseconds(1)));
}

TEST(BufferBlockTest, OwnedWrappedAndChains) {
  // Capacity is the size asked for, while Bytes counts the part in use and starts at 0; index 1199
  // is the last byte.
  BufferBlock owned(1200);
  EXPECT_EQ(owned.Capacity(), 1200);
  EXPECT_EQ(owned.Bytes, 0);
  EXPECT_EQ(owned.Data()[1199], 0);
  uint8_t raw[10] = {1, 2, 3};
  // The block works on the caller's array, so raw has to outlive it.
  BufferBlock wrapped(std::span<uint8_t>(raw), 3);
  EXPECT_EQ(wrapped.Data().data(), raw);  // no copy
  EXPECT_EQ(wrapped.Bytes, 3);
  // 99 bytes are claimed but the span holds 10, so Bytes is cut to 10.
  BufferBlock clamped(std::span<uint8_t>(raw), 99);
  EXPECT_EQ(clamped.Bytes, 10);
  BufferChain chain;
  chain.PushTail(BufferBlock::CopyOf("abc"));
  chain.PushTail(BufferBlock::CopyOf("de"));
  EXPECT_EQ(chain.TotalBytes(), 5);
  EXPECT_EQ(chain.ToString(), "abcde");
  chain.Clear();
  EXPECT_TRUE(chain.IsEmpty());
}

TEST(BufferBlockTest, AReceiveBufferUsedBeforeComesBackZeroFilled) {
  // Receive-size buffers are reused from a pool: whatever the last block held must not show.
  for (int round = 0; round < 3; ++round) {
    // The four blocks live together and are released at the end of the round, which lets the next
    // round receive used buffers.
    std::vector<std::unique_ptr<BufferBlock>> blocks;
    for (int i = 0; i < 4; ++i) {
      auto b = std::make_unique<BufferBlock>(BufferBlock::kReceiveSize);
      for (uint8_t v : b->Data()) ASSERT_EQ(v, 0) << "round " << round;
      // Every byte is made non-zero, so whatever survives into a later round fails the check
      // above.
      std::fill(b->Data().begin(), b->Data().end(), static_cast<uint8_t>(0xA5));
      b->Bytes = b->Capacity();
      blocks.push_back(std::move(b));
    }
  }
  BufferBlock other(BufferBlock::kUploadSize);  // other sizes: their own allocation
  EXPECT_EQ(other.Capacity(), BufferBlock::kUploadSize);
  EXPECT_EQ(other.Data()[BufferBlock::kUploadSize - 1], 0);
}

TEST(UriTest, KeysAndEndpoints) {
  // The key is scheme, lower-case host and explicit port; path and query are dropped, so URLs of
  // one endpoint share it. The first case loses /a/b?x=1 and gains :80.
  struct Case {
    const char* url;
    const char* key;
  };
  const std::vector<Case> cases = {
      {"http://Example.COM/a/b?x=1", "http://example.com:80/"},  // host names are case-insensitive
      {"http://example.com:80/other", "http://example.com:80/"},  // default port written or not: same key
      {"https://example.com:8443", "https://example.com:8443/"},
      {"http://[::1]:9000/x", "http://[::1]:9000/"},
  };
  for (const Case& c : cases) {
    auto u = Uri::Parse(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(u->Key(), c.key);
  }
  std::string error;
  EXPECT_FALSE(Uri::Parse("not a url", &error));
  EXPECT_NE(error.find("Invalid URL"), std::string::npos);
  auto req = Uri::Parse("http://svc.local/v1/x?y=2");
  auto ep = Uri::Parse("https://10.0.0.1:8443/");
  // Scheme, host and port come from the endpoint, path and query from the request.
  EXPECT_EQ(req->WithEndpoint(*ep).ToString(), "https://10.0.0.1:8443/v1/x?y=2");
}
