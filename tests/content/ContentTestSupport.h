// Fixture of the content-class tests: a fixed-step engine, a writable directory, built-in
// content made with ContentWriter and a content system installed for the loaders.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "content/AddressableLoader.h"
#include "content/ContentAccess.h"
#include "platform/catalog/ContentSystem.h"
#include "platform/catalog/ContentWriter.h"
#include "platform/engine/Application.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/EngineHarness.h"

namespace content_test {

inline std::string Guid(int n) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%032x", n);
  return buf;
}

class ContentTest : public ::testing::Test {
 protected:
  gorse::test::EngineHarness harness;
  gorse::test::TempDir dir;
  std::unique_ptr<catalog::ContentSystem> system;

  void SetUp() override {
    engine::Application::SetPersistentDataPath(dir.path() / "writable");
    AddressableLoader::ResetForTests();
  }
  void TearDown() override {
    ContentAccess::Set(nullptr);
    system.reset();
    AddressableLoader::ResetForTests();
  }

  // Writes the built-in content and installs a content system over it.
  void Install(catalog::ContentWriter& w, std::string remoteUrl = {}) {
    std::string error;
    ASSERT_TRUE(w.Write(dir / "builtin", "1", &error)) << error;
    MakeSystem(remoteUrl);
  }
  void MakeSystem(std::string remoteUrl = {}) {
    ContentAccess::Set(nullptr);
    system = std::make_unique<catalog::ContentSystem>(
        harness.engine(), catalog::ContentOptions{dir / "builtin", dir / "writable" / "content", remoteUrl, 4, 30000, ""});
    system->Initialize();
    ContentAccess::Set(system.get());
  }

  void Frame() {
    if (harness.engine().mainThread().pending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    harness.Frames(1);
  }
  // Frames until done() holds, at most 30 s.
  template <typename F>
  bool RunUntil(F done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) Frame();
    return done();
  }
};

}  // namespace content_test
