// Downloads from a local content server: sizes, progress, verification, resume, validator
// changes and catalogue updates.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <random>

#include "platform/catalog/Sha256.h"
#include "platform/catalog/server/ContentServer.h"
#include "platform/engine/Files.h"
#include "tests/catalog/ContentFixture.h"
#include "tests/support/FileSizeLimit.h"

namespace catalog {
namespace {

using test::Guid;
namespace fs = std::filesystem;

// Exercises the content system against a ContentServer that the fixture starts for each test.
// Publish writes a catalogue and its bundles into the served folder, MakeSystem builds a
// ContentSystem over the test's cache directory, and UpdateCatalogue moves that system to the
// published version so that bundles can be downloaded. Operations advance as frames run, so tests
// drive them with RunUntil or Frame and then compare the request log, the cache files and the
// loaded assets. Faults are armed on the server, or made by editing files, before the operation
// that should meet them. Noise gives the same bytes for the same seed, so a new seed is what makes
// a bundle count as changed.
std::string Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

class DownloadTest : public test::ContentFixture {
 protected:
  // Members are initialised in declaration order, so this must stay above server, whose options
  // are built from it.
  fs::path served = dir / "served";
  ContentServer server{ContentServerOptions{served, 0, "", "", true}};
  std::unique_ptr<ContentSystem> cs;

  void SetUp() override {
    std::error_code ec;
    // The folder has to be there before the server starts. The error_code overload reports a
    // failure through ec instead of throwing.
    fs::create_directories(served, ec);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
  }
  // Drops the content system while the server and the engine it was given still exist. This also
  // runs after an ASSERT has ended a test early.
  void TearDown() override { cs.reset(); }

  // v1: lua.bundle (small), big.bundle (256 KiB, depends on lua.bundle). v2 changes big and adds extra.
  void Publish(int version, unsigned bigSeed = 1) {
    ContentWriter w;
    w.AddAsset({"Assets/Lua/main.lua.bytes", Guid(1), AssetType::Text, "lua.bundle", {"Lua"}}, "print('hi')");
    // The length stays at 256 * 1024 = 262144 bytes whatever the seed, so a new version differs in
    // content and not in asset size.
    w.AddAsset({"Assets/Art/big.bytes", Guid(2), AssetType::Data, "big.bundle", {"MainToDownload"}}, Noise(256 * 1024, bigSeed));
    // Because of this link, asking for the MainToDownload label also brings in lua.bundle.
    w.AddDependency("big.bundle", "lua.bundle");
    // The inputs of lua.bundle are the same in both versions, so a client that holds v1 can keep
    // its copy of it.
    if (version >= 2)
      w.AddAsset({"Assets/Event/e.txt", Guid(3), AssetType::Text, "extra.bundle", {"Event"}}, "event");
    std::string error;
    // A failed ASSERT here marks the test as failed but returns from Publish alone; the calling
    // test carries on.
    ASSERT_TRUE(w.Write(served, std::to_string(version), &error)) << error;
  }

  // Stands in for an application restart: the new system works on the same cache directory as the
  // one it replaces. The new object is built first, then the assignment destroys the old one, and
  // Initialize runs after that.
  void MakeSystem(int stallTimeoutMs = 30000) {
    cs = std::make_unique<ContentSystem>(harness.engine(), ContentOptions{{}, dir / "cache", server.Url(), 4, stallTimeoutMs, ""});
    cs->Initialize();
  }

  // Runs both steps of an update and feeds the list from the check into UpdateCatalogs. Call it
  // only when the server has something new for this client: a check that finds no update succeeds
  // with an empty list, which fails the comparison with "remote".
  void UpdateCatalogue() {
    auto check = cs->CheckForCatalogUpdates();
    RunUntil(*check);
    ASSERT_TRUE(check->succeeded()) << check->error();
    ASSERT_EQ(check->catalogs, std::vector<std::string>{"remote"});
    auto update = cs->UpdateCatalogs(check->catalogs);
    RunUntil(*update);
    ASSERT_TRUE(update->succeeded()) << update->error();
  }

  // Keeps one entry per logged request, repeats included, so comparing with an exact list also
  // proves that nothing was fetched twice.
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& r : server.Requests()) out.push_back(r.path);
    return out;
  }

  // Holds the labels of both versions. No v1 asset carries Event, and the tests still pass the
  // whole list then, expecting the unmatched label to add nothing.
  const std::vector<std::string> all{"Lua", "MainToDownload", "Event"};
};

TEST_F(DownloadTest, SizesForLabelUnionsAndProgressReachingOneExactlyOnceBeforeTheResult) {
  Publish(1);
  MakeSystem();
  UpdateCatalogue();
  EXPECT_EQ(cs->catalog().version(), "1");
  const int64_t lua = cs->catalog().FindBundle("lua.bundle")->size;
  const int64_t big = cs->catalog().FindBundle("big.bundle")->size;
  std::vector<std::string> luaOnly{"Lua"}, bigOnly{"MainToDownload"};
  EXPECT_EQ(cs->DownloadSizeNow(luaOnly), lua);
  EXPECT_EQ(cs->DownloadSizeNow(bigOnly), lua + big);  // with its dependency
  // lua.bundle is reached twice, by its own label and as a dependency of big.bundle, and must be
  // counted once.
  EXPECT_EQ(cs->DownloadSizeNow(all), lua + big);

  auto op = cs->DownloadDependencies(all);
  EXPECT_EQ(op->totalBytes(), lua + big);
  int ones = 0, frames = 0;
  float last = 0;
  bool oneBeforeDone = false;
  // The frame limit turns a download that never finishes into a failed test instead of an endless
  // loop.
  while (!op->isDone() && frames < 30000) {
    float p = op->percent();
    EXPECT_GE(p, last);
    last = p;
    // The exact comparison is intended: 0.999 still counts as in progress. A second sample at 1
    // would raise the count to 2 and fail the check below.
    if (p == 1.f) ++ones;
    Frame();
    ++frames;
    // p was sampled before this frame ran, so the flag records that 1 was visible while the
    // operation was unfinished and that the very next frame completed it.
    if (op->isDone() && p == 1.f) oneBeforeDone = true;
  }
  ASSERT_TRUE(op->succeeded()) << op->error();
  EXPECT_EQ(ones, 1);
  EXPECT_TRUE(oneBeforeDone);
  EXPECT_EQ(cs->DownloadSizeNow(all), 0);
  auto asset = cs->LoadAssetNow("Assets/Lua/main.lua.bytes");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->text(), "print('hi')");

  // Nothing left: the next check finds no update, the next download fetches nothing.
  server.ClearRequests();
  auto check = cs->CheckForCatalogUpdates();
  RunUntil(*check);
  EXPECT_TRUE(check->catalogs.empty());
  // No frame is run here: with nothing to fetch, the operation must be done as soon as it is
  // returned.
  EXPECT_TRUE(cs->DownloadDependencies(all)->isDone());
  // An unchanged hash is enough to end the check, so catalog.json is not requested.
  EXPECT_EQ(Paths(), std::vector<std::string>{"/catalog.hash"});
}

TEST_F(DownloadTest, UpdateFromV1ToV2FetchesOnlyTheChangedBundles) {
  Publish(1);
  MakeSystem();
  UpdateCatalogue();
  auto first = cs->DownloadDependencies(all);
  RunUntil(*first);
  ASSERT_TRUE(first->succeeded()) << first->error();

  // Seed 7 in place of 1 changes the bytes of big.bundle, while version 2 brings in extra.bundle.
  Publish(2, 7);
  // A device restarting keeps its cached catalogue and bundles.
  MakeSystem();
  // The server already offers v2, so reading "1" here shows that the catalogue came from the
  // cache.
  EXPECT_EQ(cs->catalog().version(), "1");
  server.ClearRequests();
  UpdateCatalogue();
  EXPECT_EQ(cs->catalog().version(), "2");
  // lua.bundle is absent from the sum because the copy cached under v1 still matches the v2
  // catalogue.
  EXPECT_EQ(cs->DownloadSizeNow(all),
            cs->catalog().FindBundle("big.bundle")->size + cs->catalog().FindBundle("extra.bundle")->size);
  auto second = cs->DownloadDependencies(all);
  RunUntil(*second);
  ASSERT_TRUE(second->succeeded()) << second->error();
  auto paths = Paths();
  // The order of the requests is not part of what is tested, so the log is sorted before the
  // comparison.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/big.bundle", "/catalog.hash", "/catalog.json", "/extra.bundle"}));
  EXPECT_EQ(cs->LoadAssetNow("Assets/Event/e.txt")->text(), "event");
}

TEST_F(DownloadTest, ACorruptBundleFailsAndKeepsTheOldCache) {
  Publish(1);
  MakeSystem();
  UpdateCatalogue();
  auto first = cs->DownloadDependencies(all);
  RunUntil(*first);
  ASSERT_TRUE(first->succeeded());
  auto old = engine::ReadFileBytes(cs->store().CachePath("big.bundle"));
  ASSERT_TRUE(old);

  Publish(2, 9);
  {  // the server's file no longer matches its catalogue
    auto bytes = *engine::ReadFileBytes(served / "big.bundle");
    // Flipping one bit leaves the file size as it was, so a length check could not notice the
    // damage and the hash has to.
    bytes[bytes.size() / 2] ^= std::byte{1};
    ASSERT_TRUE(engine::WriteFileAtomic(served / "big.bundle", bytes));
  }
  // The catalogue itself is intact, so this update succeeds and the damage comes to light when the
  // bundle is downloaded.
  UpdateCatalogue();
  harness.ClearLog();
  auto second = cs->DownloadDependencies(all);
  RunUntil(*second);
  EXPECT_FALSE(second->succeeded());
  EXPECT_NE(second->error().find("sha256"), std::string::npos) << second->error();
  EXPECT_EQ(*engine::ReadFileBytes(cs->store().CachePath("big.bundle")), *old);
  // Rejected bytes are thrown away, unlike those of an interrupted transfer, which are kept for
  // resuming.
  EXPECT_FALSE(fs::exists(cs->store().PartialPath("big.bundle")));
  // The other bundle of the same run did install; the bad one loads as absent, naming the key.
  EXPECT_EQ(cs->LoadAssetNow("Assets/Event/e.txt")->text(), "event");
  harness.ClearLog();
  // The v1 file is still on disk, but the catalogue now describes v2, so the old bytes must not be
  // returned for this key.
  EXPECT_EQ(cs->LoadAssetNow("Assets/Art/big.bytes"), nullptr);
  ASSERT_EQ(harness.errors().size(), 1u);
  EXPECT_NE(harness.errors()[0].find("Assets/Art/big.bytes"), std::string::npos);
}

TEST_F(DownloadTest, AnInterruptedDownloadResumesFromWhereItStopped) {
  Publish(1);
  MakeSystem();
  UpdateCatalogue();
  // Ends the response after 100000 bytes, part way through the bundle. The response for lua.bundle
  // is not affected.
  server.CutNextResponse("/big.bundle", 100000);
  auto first = cs->DownloadDependencies(all);
  RunUntil(*first);
  EXPECT_FALSE(first->succeeded());
  EXPECT_EQ(fs::file_size(cs->store().PartialPath("big.bundle")), 100000u);
  server.ClearRequests();
  auto second = cs->DownloadDependencies(all);
  RunUntil(*second);
  ASSERT_TRUE(second->succeeded()) << second->error();
  auto reqs = server.Requests();
  // The first attempt did install lua.bundle, so the unfinished bundle is all that is left to ask
  // for.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/big.bundle");
  // The open-ended range begins at offset 100000, the first byte not yet held: bytes 0 to 99999
  // are in the partial file. Status 206 confirms that the server sent just the remainder.
  EXPECT_EQ(reqs[0].range, "bytes=100000-");
  EXPECT_EQ(reqs[0].status, 206);
  EXPECT_NE(cs->LoadAssetNow("Assets/Art/big.bytes"), nullptr);
}

TEST_F(DownloadTest, AResumeRestartsFromZeroWhenTheValidatorChanged) {
  Publish(1);
  MakeSystem();
  UpdateCatalogue();
  server.CutNextResponse("/big.bundle", 100000);
  auto first = cs->DownloadDependencies(all);
  RunUntil(*first);
  ASSERT_FALSE(first->succeeded());
  // Same bytes, new modification time: the server's validator changes.
  fs::last_write_time(served / "big.bundle", fs::last_write_time(served / "big.bundle") + std::chrono::seconds(5));
  server.ClearRequests();
  auto second = cs->DownloadDependencies(all);
  RunUntil(*second);
  ASSERT_TRUE(second->succeeded()) << second->error();
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].range, "bytes=100000-");
  EXPECT_EQ(reqs[0].status, 200);  // If-Range did not match: the whole file came back
  // Loading succeeds only if the full body replaced the 100000 kept bytes. Appending to them would
  // give a file that does not match the catalogue.
  EXPECT_NE(cs->LoadAssetNow("Assets/Art/big.bytes"), nullptr);
}

TEST_F(DownloadTest, ServerErrorsFailTheDownloadAndTheCheck) {
  Publish(1);
  MakeSystem();
  UpdateCatalogue();
  // Removed after the catalogue was taken, so the client still expects a bundle that the server
  // can no longer find.
  fs::remove(served / "big.bundle");
  auto op = cs->DownloadDependencies(all);
  RunUntil(*op);
  EXPECT_FALSE(op->succeeded());
  EXPECT_NE(op->error().find("HTTP 404"), std::string::npos) << op->error();
  // The check begins with this file, so its absence must come back as a failed check and not as
  // "no update".
  fs::remove(served / "catalog.hash");
  auto check = cs->CheckForCatalogUpdates();
  RunUntil(*check);
  EXPECT_FALSE(check->succeeded());
}

// An overloaded or failing server mid-update: each step fails with the status, installs nothing
// and keeps the cached copy, and the next try goes through.
TEST_F(DownloadTest, FiveHundredsMidUpdateFailTheStepAndTheNextTryGoesThrough) {
  for (int status : {500, 502, 503}) {
    SCOPED_TRACE(status);
    // The previous round installed the bundles. Without an empty cache this round would find
    // nothing to update or download.
    fs::remove_all(dir / "cache");
    Publish(1);
    MakeSystem(2000);
    // The fault applies to one response for this path, which is why UpdateCatalogue below gets
    // through without any reset.
    server.FailNextResponse("/catalog.hash", status);
    auto check = cs->CheckForCatalogUpdates();
    // The bound makes sure that an error status ends the operation promptly and is not waited on
    // or retried without end.
    EXPECT_LT(RunUntil(*check), 20000);
    EXPECT_FALSE(check->succeeded());
    EXPECT_NE(check->error().find(fmt::format("HTTP {}", status)), std::string::npos) << check->error();
    UpdateCatalogue();
    server.FailNextResponse("/big.bundle", status);
    auto first = cs->DownloadDependencies(all);
    EXPECT_LT(RunUntil(*first), 20000);
    EXPECT_FALSE(first->succeeded());
    EXPECT_NE(first->error().find(fmt::format("HTTP {}", status)), std::string::npos) << first->error();
    EXPECT_FALSE(fs::exists(cs->store().CachePath("big.bundle")));
    EXPECT_EQ(cs->LoadAssetNow("Assets/Art/big.bytes"), nullptr);
    auto second = cs->DownloadDependencies(all);
    EXPECT_LT(RunUntil(*second), 20000);
    ASSERT_TRUE(second->succeeded()) << second->error();
    EXPECT_NE(cs->LoadAssetNow("Assets/Art/big.bytes"), nullptr);
    // The system lets go of its cache before the next round deletes the directory.
    cs.reset();
  }
}

TEST_F(DownloadTest, AStalledDownloadFailsOnItsDeadlineInstallsNothingAndResumesLater) {
  Publish(1);
  // A short limit keeps the test quick, since the stall has to last this long before it is
  // reported.
  MakeSystem(300);
  UpdateCatalogue();
  // The server sends 100000 bytes and then goes quiet, so it is the client's own deadline that has
  // to end the transfer.
  server.StallNextResponse("/big.bundle", 100000);
  auto first = cs->DownloadDependencies(all);
  EXPECT_LT(RunUntil(*first), 20000);
  EXPECT_FALSE(first->succeeded());
  EXPECT_NE(first->error().find("stalled for 300 ms"), std::string::npos) << first->error();
  EXPECT_FALSE(fs::exists(cs->store().CachePath("big.bundle")));
  EXPECT_EQ(cs->LoadAssetNow("Assets/Art/big.bytes"), nullptr);
  // What did arrive is kept for the next try, which asks only for the rest.
  EXPECT_EQ(fs::file_size(cs->store().PartialPath("big.bundle")), 100000u);
  server.ReleaseStalls();
  // The next try, on the same content system right after the stalled exchange was released,
  // resumes it.
  server.ClearRequests();
  auto second = cs->DownloadDependencies(all);
  RunUntil(*second);
  ASSERT_TRUE(second->succeeded()) << second->error();
  // lua.bundle was installed during the first attempt, so the single request is the resumed one.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].range, "bytes=100000-");
  EXPECT_NE(cs->LoadAssetNow("Assets/Art/big.bytes"), nullptr);
}

TEST_F(DownloadTest, AStalledCatalogueCheckFailsOnItsDeadline) {
  Publish(1);
  MakeSystem(300);
  // With a count of 0 the response stalls before any of the file is sent, unlike the bundle case,
  // where part of it arrives first.
  server.StallNextResponse("/catalog.hash", 0);
  auto check = cs->CheckForCatalogUpdates();
  RunUntil(*check);
  EXPECT_FALSE(check->succeeded());
  // The wording differs from the "stalled for 300 ms" of a bundle download, so the two messages
  // are checked separately.
  EXPECT_NE(check->error().find("no data for 300 ms"), std::string::npos) << check->error();
  server.ReleaseStalls();
  UpdateCatalogue();  // and the next one goes through
  EXPECT_EQ(cs->catalog().version(), "1");
}

// A served catalogue that does not verify is never taken: the update fails naming why, and the
// catalogue in use stays, in memory, on disk and for the next start.
TEST_F(DownloadTest, AServedCatalogueThatDoesNotVerifyIsRefusedAndTheOldOneKept) {
  // One way of spoiling the served v2 files, with the text that the update's error must contain.
  struct Case {
    const char* name;
    std::function<void(const fs::path& served)> edit;
    const char* error;
  };
  const Case cases[] = {
      {"not its published hash",
       [](const fs::path& s) { ASSERT_TRUE(engine::WriteFileAtomic(s / "catalog.json", *engine::ReadFileText(s / "catalog.json") + " ")); },
       "does not match its published hash"},
      {"not a catalogue",
       [](const fs::path& s) {
         ASSERT_TRUE(engine::WriteFileAtomic(s / "catalog.json", std::string_view("{\"version\": ")));
         // The hash is computed again over the broken text, so the hash comparison passes and the
         // failure has to come from reading the catalogue.
         ASSERT_TRUE(engine::WriteFileAtomic(s / "catalog.hash", Sha256Hex(std::string_view("{\"version\": ")) + "\n"));
       },
       "catalogue update failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "cache");
    Publish(1);
    MakeSystem();
    UpdateCatalogue();
    // Taken while v1 is in use, to prove later that the refused update left the cached file
    // untouched.
    const auto cached = engine::ReadFileText(dir / "cache" / "catalog.json");
    Publish(2);
    c.edit(served);
    auto check = cs->CheckForCatalogUpdates();
    RunUntil(*check);
    // The check still succeeds, because the served hash differs from the cached one. The fault
    // shows when the catalogue itself is fetched.
    ASSERT_TRUE(check->succeeded()) << check->error();
    auto update = cs->UpdateCatalogs(check->catalogs);
    RunUntil(*update);
    EXPECT_FALSE(update->succeeded());
    EXPECT_NE(update->error().find(c.error), std::string::npos) << update->error();
    EXPECT_EQ(cs->catalog().version(), "1");
    EXPECT_EQ(engine::ReadFileText(dir / "cache" / "catalog.json"), cached);
    // extra.bundle exists only in v2, so finding it would mean that part of the refused catalogue
    // had been taken in.
    EXPECT_EQ(cs->catalog().FindBundle("extra.bundle"), nullptr);
    // A new system has nothing in memory and must find v1 again from the cache on disk.
    MakeSystem();
    EXPECT_EQ(cs->catalog().version(), "1");
  }
}

// A cached catalogue damaged at rest (edited, or its hash file lost) is not used: the start says
// so, naming the file, and the next update fetches it again.
TEST_F(DownloadTest, ACachedCatalogueDamagedAtRestIsNotUsedAndIsFetchedAgain) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& cache)> edit;
  };
  // The added space leaves the JSON readable but no longer matching its hash. The lost hash file
  // leaves the JSON intact with nothing to compare it with. Neither may be used.
  const Case cases[] = {
      {"edited", [](const fs::path& c) { ASSERT_TRUE(engine::WriteFileAtomic(c / "catalog.json", *engine::ReadFileText(c / "catalog.json") + " ")); }},
      {"hash file lost", [](const fs::path& c) { fs::remove(c / "catalog.hash"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "cache");
    Publish(1);
    MakeSystem();
    UpdateCatalogue();
    // The system is gone before its files are changed, as if the damage happened while the
    // application was not running.
    cs.reset();
    c.edit(dir / "cache");
    harness.ClearLog();
    // Built here and not through MakeSystem, which discards the result of Initialize that this
    // test needs to see.
    cs = std::make_unique<ContentSystem>(harness.engine(), ContentOptions{{}, dir / "cache", server.Url(), 4, 30000, ""});
    std::string error;
    EXPECT_FALSE(cs->Initialize(&error));  // no built-in content here to fall back on
    EXPECT_EQ(cs->catalog().FindByKey("Assets/Art/big.bytes"), nullptr);
    ASSERT_EQ(harness.errors().size(), 1u);
    // The name is matched without its extension, so a message about either catalog.json or
    // catalog.hash is accepted.
    EXPECT_NE(harness.errors()[0].find((dir / "cache" / "catalog").string()), std::string::npos) << harness.errors()[0];
    // The server still has the same version 1, yet the check must report an update, because the
    // damaged copy does not count as having it.
    UpdateCatalogue();
    EXPECT_EQ(cs->catalog().version(), "1");
  }
}

TEST_F(DownloadTest, ADiskThatFillsMidDownloadFailsItAndKeepsTheCachedCopyWhole) {
  Publish(1);
  MakeSystem();
  UpdateCatalogue();
  auto first = cs->DownloadDependencies(all);
  RunUntil(*first);
  ASSERT_TRUE(first->succeeded()) << first->error();
  const auto old = engine::ReadFileBytes(cs->store().CachePath("big.bundle"));
  ASSERT_TRUE(old);
  Publish(2, 11);
  UpdateCatalogue();
  // Declared outside the block so that the result can be examined once the limit no longer
  // applies.
  std::shared_ptr<DownloadOp> second;
  {
    // The limit lasts as long as this object. It must end before the checks and the third attempt,
    // which has to write the whole bundle.
    gorse::test::FileSizeLimit full(100000);  // the new 256 KiB bundle cannot be written whole
    ASSERT_TRUE(full.ok());
    second = cs->DownloadDependencies(all);
    RunUntil(*second);
  }
  EXPECT_FALSE(second->succeeded());
  EXPECT_NE(second->error().find("cannot write"), std::string::npos) << second->error();
  EXPECT_EQ(*engine::ReadFileBytes(cs->store().CachePath("big.bundle")), *old);
  EXPECT_FALSE(fs::exists(cs->store().PartialPath("big.bundle")));  // the space is given back
  // The catalogue in use names the new bundle: the old copy is not handed out as it.
  EXPECT_EQ(cs->LoadAssetNow("Assets/Art/big.bytes"), nullptr);
  // The failed attempt left neither a partial file nor a changed cache, so this one starts the
  // bundle from the beginning.
  auto third = cs->DownloadDependencies(all);
  RunUntil(*third);
  ASSERT_TRUE(third->succeeded()) << third->error();
  EXPECT_NE(cs->LoadAssetNow("Assets/Art/big.bytes"), nullptr);
}

}  // namespace
}  // namespace catalog
