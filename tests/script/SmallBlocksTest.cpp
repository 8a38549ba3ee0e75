// The Lua allocator's small-block cache: contents survive every resize across classes and to
// and from big blocks, freed blocks come back for their size, the cache stays bounded, and a
// script that churns small objects leaves the accounting where it started.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/script/LuaEnv.h"
#include "platform/engine/Log.h"
#include "platform/script/SmallBlocks.h"

namespace {

using script::detail::SmallBlocks;

void Fill(void* p, size_t n, unsigned char seed) {
  auto* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i);
}

bool Holds(const void* p, size_t n, unsigned char seed) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != static_cast<unsigned char>(seed + i)) return false;
  return true;
}

TEST(SmallBlocks, ResizesKeepTheContentsAcrossClassesAndBigBlocks) {
  SmallBlocks blocks;
  // (from, to): within a class, up and down a class, small to big, big to small, big to big.
  const std::vector<std::pair<size_t, size_t>> steps = {
      {1, 16}, {16, 17}, {17, 100}, {100, 40}, {40, 256}, {256, 257}, {257, 4000}, {4000, 24}, {24, 1}};
  void* p = blocks.Resize(nullptr, 0, steps.front().first);
  ASSERT_NE(p, nullptr);
  Fill(p, steps.front().first, 7);
  for (auto [from, to] : steps) {
    p = blocks.Resize(p, from, to);
    ASSERT_NE(p, nullptr) << from << " -> " << to;
    size_t kept = std::min(from, to);
    ASSERT_TRUE(Holds(p, kept, 7)) << from << " -> " << to;
    Fill(p, to, 7);  // the whole new size is writable
  }
  blocks.Resize(p, 1, 0);
  EXPECT_EQ(blocks.cached(), 5u) << "the freed block and the four left behind by moves to another class";
  blocks.Clear();
  EXPECT_EQ(blocks.cached(), 0u);
}

TEST(SmallBlocks, AFreedBlockServesTheNextAllocationOfItsClassAndTheCacheIsBounded) {
  SmallBlocks blocks;
  void* a = blocks.Resize(nullptr, 0, 40);
  blocks.Resize(a, 40, 0);
  EXPECT_EQ(blocks.Resize(nullptr, 0, 33), a) << "33 and 40 bytes share the 48-byte class";
  blocks.Resize(a, 33, 0);
  std::vector<void*> many;
  for (size_t i = 0; i < SmallBlocks::kMaxPerClass + 100; ++i) many.push_back(blocks.Resize(nullptr, 0, 64));
  for (void* p : many) blocks.Resize(p, 64, 0);
  EXPECT_LE(blocks.cached(), SmallBlocks::kMaxPerClass + 1);
}

TEST(SmallBlocks, AScriptChurningSmallObjectsReturnsToItsMemoryAndKeepsItsCap) {
  engine::Log::SetConsoleOutput(false);  // the refused allocation is reported
  script::EnvOptions options;
  options.memoryLimit = 8 << 20;
  script::LuaEnv env(options);
  ASSERT_EQ(env.DoString("collectgarbage() collectgarbage()", "churn"), script::CallStatus::Ok);
  const size_t before = env.MemoryUsed();
  ASSERT_EQ(env.DoString(R"(
    for round = 1, 50 do
      local t = {}
      for i = 1, 2000 do t[i] = {i, tostring(i), function() return i end} end
    end
    collectgarbage() collectgarbage()
  )", "churn"),
            script::CallStatus::Ok);
  EXPECT_LE(env.MemoryUsed(), before + 64 * 1024) << "15 MB churned; what is left is the grown string table";
  // The cap still holds with cached blocks around.
  EXPECT_EQ(env.DoString("local t = {} for i = 1, 1e7 do t[i] = {} end", "cap"), script::CallStatus::Error);
  engine::Log::SetConsoleOutput(true);
}

}  // namespace
