// The main-thread hooks of one request record without Lua: a main thread that takes no frames
// while a download runs makes it fail once 16 MiB wait for it (memory stays bounded), a retried
// attempt begins again, and hooks cannot be changed while the record is on its way.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/NetLibExtend.h"
#include "net/NetLibManager.h"
#include "platform/engine/PlayerPrefs.h"
#include "tests/support/TempDir.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

using gorse::test::HttpTestServer;
using gorse::test::TempDir;

class HooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::PlayerPrefs::Open(dir / "PlayerPrefs.json");
    net::NetLibManagerOptions o;
    o.table.services = {{"logic", "http://logic.game.invalid/", {server.BaseUrl() + "/"}, {}}};
    o.table.pings.clear();
    o.watchNetwork = false;
    manager = net::NetLibManager::Create(std::move(o));
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    if (manager) manager->Destroy();
    manager.reset();
    engine::PlayerPrefs::Close();
  }
  // Frames until the callback ran (bounded).
  bool FramesUntil(const bool& done) {
    for (int i = 0; i < 20000 && !done; ++i) {
      manager->Update();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done;
  }
  TempDir dir;
  HttpTestServer server;
  std::shared_ptr<net::NetLibManager> manager;
};

TEST_F(HooksTest, AMainThreadThatFallsBehindFailsTheDownloadInsteadOfGrowing) {
  auto* req = manager->CreateHttpRequest("http://logic.game.invalid/bytes/20000000", "GET", 30000);
  net::MainThreadHooks* hooks = manager->HooksOf(req);
  ASSERT_NE(hooks, nullptr);
  int64_t written = 0;
  ASSERT_TRUE(hooks->SetWrite([&](const NetLib::BufferBlock* b) { written += b ? b->Bytes : 0; }));
  bool done = false;
  NetLib::ResultCode rcode = NetLib::ResultCode::Unknown;
  std::string error;
  net::NetLibExtend::SetCallback(*req, [&](NetLib::HttpResponseCtx& r) {
    done = true;
    rcode = r.Rcode;
    error = r.ErrorMsg;
    return true;
  });
  ASSERT_TRUE(req->Send());
  EXPECT_FALSE(hooks->SetWrite(nullptr)) << "not while the record is on its way";
  // No frame runs until the exchange has ended.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (req->InFlight() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_LE(hooks->QueuedBytes(), net::MainThreadHooks::kMaxQueuedBytes);
  ASSERT_TRUE(FramesUntil(done));
  EXPECT_EQ(rcode, NetLib::ResultCode::Except);
  EXPECT_NE(error.find("fell behind"), std::string::npos) << error;
  EXPECT_GT(written, 0);
  EXPECT_LE(written, net::MainThreadHooks::kMaxQueuedBytes);
}

TEST_F(HooksTest, HooksOfRecordsOfNoManagerAreRefused) {
  NetLib::HttpRequestCtx stray;
  EXPECT_EQ(manager->HooksOf(&stray), nullptr);
  EXPECT_EQ(manager->HooksOf(nullptr), nullptr);
}

}  // namespace
