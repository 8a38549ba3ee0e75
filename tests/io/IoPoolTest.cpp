// The completion threads: named, counted, recognisable, and stopped exactly once.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <set>

#include <asio/post.hpp>

#include "platform/io/IoPool.h"

namespace io {
namespace {

TEST(IoPoolTest, RunsWorkOnNamedThreadsOfItsOwn) {
  IoPool pool(3, "Test IO");
  EXPECT_EQ(pool.Threads(), 3u);
  EXPECT_FALSE(pool.InPool());
  std::promise<std::pair<std::string, bool>> seen;
  asio::post(pool.Context(), [&] {
    // Linux limits a thread name to 16 bytes including the terminating zero, so this buffer holds
    // the longest one.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.set_value({name, pool.InPool()});
  });
  // Blocks until the posted handler has run, which also keeps the locals it captured by reference
  // alive.
  auto [name, inPool] = seen.get_future().get();
  EXPECT_TRUE(name.starts_with("Test IO ")) << name;
  EXPECT_TRUE(inPool);
}

TEST(IoPoolTest, StopIsIdempotentAndRefusedFromInside) {
  IoPool pool(1);
  std::promise<bool> refused;
  // Stop on a pool thread must throw std::logic_error; the promise carries the outcome back to the
  // test thread.
  asio::post(pool.Context(), [&] {
    try {
      pool.Stop();
      refused.set_value(false);
    } catch (const std::logic_error&) {
      refused.set_value(true);
    }
  });
  EXPECT_TRUE(refused.get_future().get());
  pool.Stop();
  pool.Stop();
  EXPECT_TRUE(pool.Context().stopped());
}

TEST(IoPoolTest, AtLeastOneThread) {
  // A request for zero threads is raised to one.
  IoPool pool(0);
  EXPECT_EQ(pool.Threads(), 1u);
}

}  // namespace
}  // namespace io
