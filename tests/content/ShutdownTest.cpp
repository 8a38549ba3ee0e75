// Loads, reads and writes still under way when the engine shuts down: nothing of them stays
// behind (LeakSanitizer and the weak tokens below both see it) and no callback runs late.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot/core/PathHelper.h"
#include "content/AddressableLoader.h"
#include "content/CDNLoader.h"
#include "content/CDNWriter.h"
#include "content/ContentAccess.h"
#include "content/DataResource.h"
#include "platform/catalog/ContentSystem.h"
#include "platform/catalog/ContentWriter.h"
#include "platform/engine/Application.h"
#include "platform/engine/Files.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

namespace fs = std::filesystem;
using content_test::Guid;

// Something a callback holds: once everything of a pending operation is released, so is this.
using Token = std::shared_ptr<int>;

// Starts one asynchronous load, read or write per case, then destroys the content system and the
// engine without running a frame. Each case gives its callback a shared token and a flag; the test
// keeps only a weak reference to the token. An expired token then proves that the pending work and
// its callback were freed, and an untouched flag proves that the callback was dropped rather than
// run.
struct PendingCase {
  // Also becomes the last part of the test's name, so it has to be unique and made of characters
  // GoogleTest accepts there.
  const char* name;
  // Starts the work; the callback it registers holds `token` and sets `called`.
  std::function<void(Token token, bool* called)> start;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter; otherwise it would
// dump the bytes of the struct.
void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.name; }

class ShutdownTest : public testing::TestWithParam<PendingCase> {
 protected:
  gorse::test::TempDir dir;
  // Held by pointer, like `system`, so that the test body can destroy both in the middle of a
  // test. The content system is built on this harness's engine and therefore has to go first.
  std::unique_ptr<gorse::test::EngineHarness> harness = std::make_unique<gorse::test::EngineHarness>();
  std::unique_ptr<catalog::ContentSystem> system;

  void SetUp() override {
    engine::Application::SetPersistentDataPath(dir.path() / "writable");
    // The loader keeps static state that would carry over between cases, so it is reset here and
    // again in TearDown.
    AddressableLoader::ResetForTests();
    catalog::ContentWriter w;
    int n = 1;
    for (auto name : DataResource::kConfigNames)
      w.AddAsset({"Assets/DataConfig/" + std::string(name) + ".asset", Guid(n++), catalog::AssetType::Data, "config.bundle", {"Default"}},
                 R"({"resConfigList":[]})");
    // Takes the next guid number after those given to the configs.
    w.AddAsset({"Assets/Text/a.txt", Guid(n++), catalog::AssetType::Text, "config.bundle", {"Default"}}, "text");
    std::string error;
    ASSERT_TRUE(w.Write(dir / "builtin", "1", &error)) << error;
    system = std::make_unique<catalog::ContentSystem>(
        harness->engine(), catalog::ContentOptions{dir / "builtin", dir / "writable" / "content", "", 4, 30000, ""});
    ASSERT_TRUE(system->Initialize());
    ContentAccess::Set(system.get());
    fs::create_directories(PathHelper::GetCdnPath() + "GameText/Data");
    // Large enough that the read is usually still on its worker when the engine goes.
    ASSERT_TRUE(engine::WriteFileAtomic(PathHelper::GetCdnPath() + "GameText/Data/big.bytes", std::string(8 << 20, '{')));
  }
  // Repeats the shutdown for a test that stopped early at a failed assertion. After a full run the
  // pointers are already empty and the resets do nothing.
  void TearDown() override {
    ContentAccess::Set(nullptr);
    system.reset();
    harness.reset();
    AddressableLoader::ResetForTests();
  }
};

TEST_P(ShutdownTest, WorkPendingAtShutdownIsReleasedAndNeverCallsBack) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool called = false;
  // Moving the token gives up the test's own reference. A copy kept here would hold the count
  // above zero, and `watch` could not expire.
  GetParam().start(std::move(token), &called);
  // Also guards the test itself: work that had already finished and released its callback would
  // make the checks after the shutdown meaningless.
  ASSERT_FALSE(watch.expired());  // the pending work holds the callback
  // Stop as a start-up that gives up does: no further frame runs.
  ContentAccess::Set(nullptr);
  // The system goes before the engine it was built on. Both destructors must discard callbacks
  // that are still queued instead of delivering them.
  system.reset();
  harness.reset();
  EXPECT_FALSE(called);
  EXPECT_TRUE(watch.expired()) << "the pending work outlived the engine";
}

INSTANTIATE_TEST_SUITE_P(
    Pending, ShutdownTest,
    testing::Values(
        PendingCase{"DataConfig",
                    [](Token t, bool* called) { DataResource::LoadDataConfig([t, called](bool) { *called = true; }); }},
        PendingCase{"AssetByKey",
                    [](Token t, bool* called) {
                      AddressableLoader::LoadAsset<const catalog::Asset>("Assets/Text/a.txt", nullptr,
                                                                         [t, called](catalog::AssetPtr) { *called = true; });
                    }},
        PendingCase{"AssetByReference",
                    [](Token t, bool* called) {
                      // `ref` is a local that is gone once `start` returns, while the load is
                      // still pending, so the pointer may be used only during the call.
                      AssetReference ref{Guid(9)};
                      AddressableLoader::LoadAsset<const catalog::Asset>("Assets/Text/a.txt", &ref,
                                                                         [t, called](catalog::AssetPtr) { *called = true; });
                    }},
        PendingCase{"Text",
                    [](Token t, bool* called) {
                      AddressableLoader::LoadText("Text/a.txt", nullptr, [t, called](std::optional<std::string>) { *called = true; });
                    }},
        PendingCase{"Texture",
                    [](Token t, bool* called) {
                      // The asset is a text, which does not matter here: the load is not meant to
                      // deliver anything.
                      AddressableLoader::LoadTexture("Assets/Text/a.txt", nullptr, [t, called](catalog::AssetPtr) { *called = true; });
                    }},
        PendingCase{"CdnRead",
                    [](Token t, bool* called) {
                      CDNLoader::LoadText(PathHelper::GetCdnPath() + "GameText/Data/big.bytes",
                                          [t, called](std::optional<std::string>) { *called = true; });
                    }},
        PendingCase{"CdnWrite",
                    [](Token t, bool* called) {
                      // A buffer of 1 MiB gives the worker something to write; its contents are
                      // irrelevant.
                      CDNWriter::WriteFileBytesAsync(PathHelper::GetCdnPath() + "out.json", std::vector<std::byte>(1 << 20),
                                                     [t, called](bool) { *called = true; });
                    }}),
    [](const testing::TestParamInfo<PendingCase>& info) { return std::string(info.param.name); });

}  // namespace
