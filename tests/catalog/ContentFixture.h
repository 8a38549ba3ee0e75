// Shared set-up of the content tests: a fixed-step engine, a temp dir with a built content
// directory, and helpers to run frames until an operation is done.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/catalog/ContentSystem.h"
#include "platform/catalog/ContentWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/EngineHarness.h"

namespace catalog::test {

inline std::string Guid(int n) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%032x", n);
  return buf;
}

class ContentFixture : public ::testing::Test {
 protected:
  gorse::test::EngineHarness harness;
  gorse::test::TempDir dir;

  // Runs frames until op is done (bounded by 30 s), returns the frames it took. While nothing
  // has been posted to the main thread it waits a millisecond instead of spinning frames.
  int RunUntil(const engine::AsyncOperation& op) {
    int frames = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!op.isDone() && std::chrono::steady_clock::now() < deadline) {
      Frame();
      ++frames;
    }
    EXPECT_TRUE(op.isDone()) << "operation not done after 30 s";
    return frames;
  }
  void Frame() {
    if (harness.engine().mainThread().pending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    harness.Frames(1);
  }
};

}  // namespace catalog::test
