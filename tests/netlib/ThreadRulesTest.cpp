// The thread rules made checkable: the handler struct and its empty slots, configuration only
// before Startup, the network-thread key, and the debug thread checker.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/ThreadChecker.h"
#include "tests/netlib/ClientHarness.h"

namespace {

using NetLib::NetworkClient;
using NetLib::NetworkThreadKey;
using netlib_test::ClientHarness;

// Only the client makes keys: code outside cannot conjure one.
static_assert(!std::is_default_constructible_v<NetworkThreadKey>);

struct PingMessage final : Brindle::List::SlistLinker {
  std::atomic<int> runs{0};
  std::atomic<int32_t> mode{-1};
};
struct OrphanMessage final : Brindle::List::SlistLinker {};

// Collects error lines for the life of the test.
struct ErrorLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  engine::ScopedLogListener listener{[this](const engine::LogMessage& m) {
    if (m.level != engine::LogLevel::Error) return;
    std::lock_guard lock(mutex);
    lines.emplace_back(m.text);
  }};
  bool Has(std::string_view needle) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }
};

// Switches the debug abort off while a test walks the checked path on purpose.
struct NoAbortOnFailedCheck {
  bool was = engine::ThreadChecker::AbortOnFailure();
  NoAbortOnFailedCheck() { engine::ThreadChecker::SetAbortOnFailure(false); }
  ~NoAbortOnFailedCheck() { engine::ThreadChecker::SetAbortOnFailure(was); }
};

TEST(ThreadRulesTest, HandlerStructRunsByModeAndAnEmptySlotLogs) {
  engine::Log::SetConsoleOutput(false);
  ErrorLines errors;
  ClientHarness h({}, /*start=*/false);
  NetworkClient& client = *h.client;
  h.client->RegisterHandlers<PingMessage>({
      .run = NetworkClient::On<PingMessage>([&client](NetworkThreadKey key, PingMessage* m) {
        m->mode = client.HandleMode(key);  // the key opens the network-thread members
        ++m->runs;
      }),
      .reset = NetworkClient::Ignore(),
      .flush = NetworkClient::Ignore(),
      .clear = NetworkClient::Ignore(),
  });
  h.client->RegisterHandlers<OrphanMessage>({.reset = NetworkClient::Ignore()});  // no run slot
  ASSERT_TRUE(h.client->Startup());

  PingMessage ping;
  OrphanMessage orphan;
  ASSERT_TRUE(h.client->Notify(&ping));
  ASSERT_TRUE(h.client->Notify(&orphan));
  ASSERT_TRUE(h.Settle());
  EXPECT_EQ(ping.runs.load(), 1);
  EXPECT_EQ(ping.mode.load(), NetworkClient::HandleModeRun);
  EXPECT_TRUE(errors.Has("no run handler for message type")) << "an empty slot must not drop silently";
}

TEST(ThreadRulesTest, ConfigurationAfterStartupIsRefusedAndLogged) {
  engine::Log::SetConsoleOutput(false);
  ErrorLines errors;
  ClientHarness h;
  h.client->RegisterHandlers<PingMessage>({.run = NetworkClient::Ignore()});
  EXPECT_TRUE(errors.Has("RegisterHandlers refused: the network thread is running"));
  // The refused row is not in the table: the message meets no handler (and that is logged too).
  PingMessage ping;
  ASSERT_TRUE(h.client->Notify(&ping));
  ASSERT_TRUE(h.Settle());
  EXPECT_TRUE(errors.Has("no handler for message type"));
  h.client->SetNetworkCheckInterval(5);
  EXPECT_TRUE(errors.Has("SetNetworkCheckInterval refused"));
}

TEST(ThreadRulesTest, ResponseQueueHasOneDrainingThread) {
  engine::Log::SetConsoleOutput(false);
  NoAbortOnFailedCheck noAbort;
  ErrorLines errors;
  ClientHarness h;
  h.client->HandleHttpResponse([](NetLib::HttpResponseCtx&) {});  // binds the drain to this thread
  const long before = engine::ThreadChecker::Failures();
  std::thread other([&] { h.client->HandleHttpResponse([](NetLib::HttpResponseCtx&) {}); });
  other.join();
  EXPECT_EQ(engine::ThreadChecker::Failures(), before + 1);
  EXPECT_TRUE(errors.Has("Thread check failed: NetworkClient::HandleHttpResponse was called on the wrong thread"));
  h.client->HandleHttpResponse([](NetLib::HttpResponseCtx&) {});  // the owner still passes
  EXPECT_EQ(engine::ThreadChecker::Failures(), before + 1);
}

TEST(ThreadRulesTest, ThreadCheckerBindsChecksAndDetaches) {
  NoAbortOnFailedCheck noAbort;
  engine::Log::SetConsoleOutput(false);
  engine::ThreadChecker checker;
  EXPECT_FALSE(checker.Bound());
  EXPECT_TRUE(checker.Check("first use binds"));
  EXPECT_TRUE(checker.Bound());
  EXPECT_TRUE(checker.OnOwnerThread());
  bool otherPassed = true, otherOnOwner = true;
  std::thread([&] {
    otherPassed = checker.Check("from another thread");
    otherOnOwner = checker.OnOwnerThread();
  }).join();
  EXPECT_FALSE(otherPassed);
  EXPECT_FALSE(otherOnOwner);
  checker.Detach();
  std::thread([&] { otherPassed = checker.Check("rebinds after Detach"); }).join();
  EXPECT_TRUE(otherPassed);
  EXPECT_FALSE(checker.OnOwnerThread());
  checker.Bind();
  EXPECT_TRUE(checker.OnOwnerThread());
}

}  // namespace
