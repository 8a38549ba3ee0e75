// Host lookups behind io::Resolver: the system's resolver for addresses and the local name, and
// the table one tests drive (answers, failures and delays, held answers, unknown hosts, bounded
// answers); a cancelled lookup never calls back.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/io/Resolver.h"

namespace {

// The outcome of one lookup: an empty error means success, and took stays zero if no answer came
// in time.
struct Looked {
  std::vector<std::string> addresses;
  std::string error;
  std::chrono::milliseconds took{0};
};

// One lookup, waited for (bounded).
Looked Lookup(io::Resolver& resolver, const std::string& host) {
  io::ResolveHandle handle;
  std::promise<void> done;
  const auto start = std::chrono::steady_clock::now();
  // The callback only signals; the result is fetched on the test's thread below, once the wait is
  // over.
  resolver.BeginResolve(handle, host, [&](io::AsyncResult*) { done.set_value(); }, nullptr);
  Looked out;
  if (done.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // The callback refers to the local promise, so the lookup is cancelled before this function
    // returns and the promise goes away.
    resolver.Cancel(handle);
    out.error = "<no answer within 20 s>";
    return out;
  }
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  try {
    // EndResolve either returns the addresses or throws, and the exception text becomes the error
    // the tests search.
    out.addresses = io::Resolver::EndResolve(&handle);
  } catch (const io::ResolveError& e) {
    out.error = e.what();
  }
  return out;
}

}  // namespace

TEST(ResolverTest, TheSystemResolverAnswersAddressesAndTheLocalName) {
  auto system = io::Resolver::System();
  struct Row {
    const char* host;
    // Null where the answer depends on the machine: localhost may come back as an IPv4 or an IPv6
    // address first.
    const char* expected;
  } rows[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"localhost", nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    Looked got = Lookup(*system, row.host);
    ASSERT_TRUE(got.error.empty()) << got.error;
    ASSERT_FALSE(got.addresses.empty());
    if (row.expected != nullptr) {
      EXPECT_EQ(got.addresses.front(), row.expected);
    }
  }
}

TEST(ResolverTest, TheTableAnswersFailsAndDelaysAsTestsSetIt) {
  io::TableResolver table;
  table.SetAnswer("game.test", {"10.0.0.1", "10.0.0.2"});
  table.SetAnswer("slow.test", {"10.0.0.3"}, std::chrono::milliseconds(150));
  table.SetFailure("down.test", "Host lookup of 'down.test' failed: Temporary failure in name resolution");
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
  table.SetAnswer("many.test", many);
  table.SetAnswer("empty.test", {});

  EXPECT_EQ(Lookup(table, "game.test").addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  Looked slow = Lookup(table, "slow.test");
  EXPECT_EQ(slow.addresses, std::vector<std::string>{"10.0.0.3"});
  // The measured time must include the whole delay set for this host, so 150 ms is a lower bound.
  EXPECT_GE(slow.took.count(), 150);
  EXPECT_NE(Lookup(table, "down.test").error.find("Temporary failure"), std::string::npos);
  EXPECT_NE(Lookup(table, "nobody.test").error.find("Host not found"), std::string::npos);
  EXPECT_FALSE(Lookup(table, "empty.test").error.empty()) << "no address is a failure with a reason";
  // The 3000 entries are cut to the resolver's limit; the lookup still succeeds instead of
  // failing.
  EXPECT_EQ(Lookup(table, "many.test").addresses.size(), io::Resolver::kMaxAddresses);
  EXPECT_EQ(table.Lookups("game.test"), 1);
  table.Remove("game.test");
  EXPECT_FALSE(Lookup(table, "game.test").error.empty());
  // The count goes by lookups, not answers: the failed one after Remove raises it from 1 to 2.
  EXPECT_EQ(table.Lookups("game.test"), 2);
}

TEST(ResolverTest, HeldAnswersWaitForTheTestAndCancelledLookupsNeverCallBack) {
  io::TableResolver table;
  table.SetAnswer("held.test", {"10.0.0.9"});
  table.Hold("held.test");
  // Two lookups of the same held host, each with its own handle, so that one can be cancelled
  // without touching the other.
  io::ResolveHandle kept, cancelled;
  std::promise<void> keptDone;
  bool cancelledCalled = false;
  table.BeginResolve(kept, "held.test", [&](io::AsyncResult*) { keptDone.set_value(); }, nullptr);
  table.BeginResolve(cancelled, "held.test", [&](io::AsyncResult*) { cancelledCalled = true; }, nullptr);
  // Both are waiting on the hold; neither has been answered yet.
  EXPECT_EQ(table.Pending(), 2);
  // Cancelled before the release, so the release has just the kept lookup to answer.
  table.Cancel(cancelled);
  // The answer changes while held: the release answers with the table as it is then.
  table.SetAnswer("held.test", {"10.0.0.10"});
  table.Release("held.test");
  ASSERT_EQ(keptDone.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(io::Resolver::EndResolve(&kept), std::vector<std::string>{"10.0.0.10"});
  EXPECT_FALSE(cancelledCalled);
}
