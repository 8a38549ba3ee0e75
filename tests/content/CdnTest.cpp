// CDN text reads, crash-safe writes, and remote pictures with their caps.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include "boot/core/PathHelper.h"
#include "content/CDNLoader.h"
#include "content/CDNWriter.h"
#include "content/LoadUrlImage.h"
#include "platform/catalog/Sha256.h"
#include "platform/catalog/server/ContentServer.h"
#include "platform/engine/Files.h"
#include "protect/Crypt.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/support/FileSizeLimit.h"

namespace {

namespace fs = std::filesystem;

// Encodes a w by h RGBA picture in memory. The encoder may deliver its output in pieces, so the
// callback appends each one to the string passed as context. The same size gives the same bytes,
// which lets a later test compute the digest of a served file by calling this again.
std::string Png(int w, int h) {
  std::vector<uint8_t> pixels(size_t(w) * h * 4, 0x7f);
  std::string out;
  stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
                         &out, w, h, 4, pixels.data(), w * 4);
  return out;
}

class CdnTest : public content_test::ContentTest {
 protected:
  std::string cdn() { return PathHelper::GetCdnPath(); }
  // Turns the callback load into a plain call by running frames until it answers. A separate flag
  // marks the answer because nullopt is a valid result, and the "unset" start value keeps a
  // callback that never came from looking like a missing file.
  std::optional<std::string> Load(const std::string& path) {
    std::optional<std::string> got = "unset";
    bool called = false;
    CDNLoader::LoadText(path, [&](std::optional<std::string> t) {
      called = true;
      got = std::move(t);
    });
    EXPECT_TRUE(RunUntil([&] { return called; }));
    return got;
  }
  // Copies the text into an owned byte vector and runs frames until the writer reports. A callback
  // that never comes fails the test and counts as false.
  bool Write(const std::string& path, std::string text) {
    std::optional<bool> ok;
    std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(text.data()), reinterpret_cast<const std::byte*>(text.data()) + text.size());
    CDNWriter::WriteFileBytesAsync(path, std::move(bytes), [&](bool r) { ok = r; });
    EXPECT_TRUE(RunUntil([&] { return ok.has_value(); }));
    return ok.value_or(false);
  }
};

TEST_F(CdnTest, LoadTextUnscramblesDataFilesOnly) {
  std::string scrambled = "hello";
  // CryptBytes works in place, so from here on the variable holds the scrambled form, and LoadText
  // has to turn it back into "hello".
  Crypt::CryptBytes(std::span<char>(scrambled.data(), scrambled.size()));
  fs::create_directories(cdn() + "GameText/Data");
  fs::create_directories(cdn() + "Other");
  ASSERT_TRUE(engine::WriteFileAtomic(cdn() + "GameText/Data/t.bytes", scrambled));
  // The same scrambled bytes in another folder must come back untouched: the path decides whether
  // a file is unscrambled.
  ASSERT_TRUE(engine::WriteFileAtomic(cdn() + "Other/t.bytes", scrambled));
  // Plain JSON inside the data folder is returned as it is, leading space included, so content
  // matters as well as the path.
  ASSERT_TRUE(engine::WriteFileAtomic(cdn() + "GameText/Data/j.bytes", std::string_view(" [1,2]")));
  EXPECT_EQ(Load(cdn() + "GameText/Data/t.bytes"), "hello");
  EXPECT_EQ(Load(cdn() + "Other/t.bytes"), scrambled);
  EXPECT_EQ(Load(cdn() + "GameText/Data/j.bytes"), " [1,2]");
  harness.ClearLog();
  EXPECT_EQ(Load(cdn() + "missing.bytes"), std::nullopt);
  EXPECT_TRUE(harness.Logged("CDNLoader LoadText " + cdn() + "missing.bytes not exist"));
  EXPECT_EQ(Load((dir / "outside.txt").string()), std::nullopt);  // outside the writable directory
}

TEST_F(CdnTest, WritesCreateTheFolderReplaceAtomicallyAndLeaveNoTemporaries) {
  std::string path = cdn() + "new/folder/file.json";
  ASSERT_TRUE(Write(path, "one"));
  EXPECT_EQ(engine::ReadFileText(path), "one");
  ASSERT_TRUE(Write(path, "two"));
  EXPECT_EQ(engine::ReadFileText(path), "two");
  // file.json must be the only entry in the folder; a leftover temporary file of either write
  // would fail this.
  for (const auto& e : fs::directory_iterator(fs::path(path).parent_path())) EXPECT_EQ(e.path().filename(), "file.json");
  // Two writes of one path in flight: distinct temporaries, and the file ends whole.
  std::optional<bool> a, b;
  // Takes the string by value and copies it into the vector, so each write owns its data while it
  // is in flight.
  auto bytes = [](std::string s) { return std::vector<std::byte>(reinterpret_cast<std::byte*>(s.data()), reinterpret_cast<std::byte*>(s.data()) + s.size()); };
  CDNWriter::WriteFileBytesAsync(path, bytes(std::string(100000, 'a')), [&](bool r) { a = r; });
  CDNWriter::WriteFileBytesAsync(path, bytes(std::string(100000, 'b')), [&](bool r) { b = r; });
  ASSERT_TRUE(RunUntil([&] { return a && b; }));
  EXPECT_TRUE(*a && *b);
  auto text = *engine::ReadFileText(path);
  // Either write may finish last, so both contents are accepted, but a mixture or a shortened file
  // is not.
  EXPECT_TRUE(text == std::string(100000, 'a') || text == std::string(100000, 'b'));
  // Two calls for one path must differ; a shared temporary name would let parallel writes
  // overwrite each other's data before the rename.
  EXPECT_NE(CDNWriter::GetTempFilePath(path), CDNWriter::GetTempFilePath(path));
}

// Each refused write has its own cause: an empty path, a path with no directory part, a target
// outside the writable directory, and a directory in place of the file. All must report false
// through the callback, and the file written first must keep its content.
TEST_F(CdnTest, EveryFailedWriteCallsBackFalseAndKeepsTheOldFile) {
  std::string path = cdn() + "keep.json";
  ASSERT_TRUE(Write(path, "old"));
  harness.ClearLog();
  EXPECT_FALSE(Write("", "x"));
  EXPECT_TRUE(harness.Logged("write file error: content or path is null"));
  EXPECT_FALSE(Write("nodir", "x"));
  EXPECT_TRUE(harness.Logged("write file error: directory is null"));
  EXPECT_FALSE(Write((dir / "escape.json").string(), "x"));  // outside the writable directory
  // A directory where the file should be: the rename fails, nothing is lost.
  fs::create_directories(cdn() + "adir/sub");
  EXPECT_FALSE(Write(cdn() + "adir", "x"));
  EXPECT_TRUE(fs::is_directory(cdn() + "adir/sub"));
  EXPECT_EQ(engine::ReadFileText(path), "old");
  // Looks at the top level of the CDN folder, where the temporary file of the failed rename would
  // lie.
  for (const auto& e : fs::directory_iterator(cdn())) EXPECT_FALSE(e.path().filename().string().starts_with("temp_")) << e.path();
}

TEST_F(CdnTest, AWriteThatFillsTheDiskCallsBackFalseAndKeepsTheOldFile) {
  std::string path = cdn() + "full.json";
  ASSERT_TRUE(Write(path, "old"));
  harness.ClearLog();
  {
    // The limit holds only inside this block. 100000 bytes cannot fit under 4096, so the write
    // fails partway, and the checks after the block run with the limit lifted.
    gorse::test::FileSizeLimit full(4096);
    ASSERT_TRUE(full.ok());
    EXPECT_FALSE(Write(path, std::string(100000, 'n')));
  }
  EXPECT_FALSE(harness.errors().empty());
  EXPECT_EQ(engine::ReadFileText(path), "old");
  for (const auto& e : fs::directory_iterator(cdn())) EXPECT_FALSE(e.path().filename().string().starts_with("temp_")) << e.path();
}

TEST_F(CdnTest, ReplaceFileRenamesOverTheTarget) {
  std::string path = cdn() + "r.json";
  ASSERT_TRUE(Write(path, "old"));
  std::string tmp = CDNWriter::GetTempFilePath(path);
  ASSERT_TRUE(engine::WriteFileAtomic(tmp, std::string_view("new")));
  std::optional<bool> ok;
  // No frames run between the call and the check, so ReplaceFile must call back before it returns.
  // Success comes with an empty message.
  CDNWriter::ReplaceFile(path, tmp, [&](bool r, const std::string& msg) {
    ok = r;
    EXPECT_TRUE(msg.empty());
  });
  EXPECT_TRUE(ok.value_or(false));
  EXPECT_EQ(engine::ReadFileText(path), "new");
  std::string message;
  // With the temporary file missing the rename fails: the callback gets false and a reason, and
  // the target keeps its earlier content.
  CDNWriter::ReplaceFile(path, cdn() + "no-such-temp", [&](bool r, const std::string& msg) {
    ok = r;
    message = msg;
  });
  EXPECT_FALSE(*ok);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(engine::ReadFileText(path), "new");
}

class UrlImageTest : public content_test::ContentTest {
 protected:
  fs::path served = dir / "www";
  catalog::ContentServer server{catalog::ContentServerOptions{served, 0, "", "", true}};
  void SetUp() override {
    ContentTest::SetUp();
    fs::create_directories(served);
    ASSERT_TRUE(engine::WriteFileAtomic(served / "a.png", Png(3, 2)));
    ASSERT_TRUE(engine::WriteFileAtomic(served / "huge.png", Png(5000, 1)));
    ASSERT_TRUE(engine::WriteFileAtomic(served / "junk.png", std::string_view("not a png")));
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // Both caches are static and outlive a fixture, so entries of an earlier test have to go
    // before this one counts requests or cache entries.
    LoadUrlImage::_sprites.clear();
    LoadUrlImage::_textures.clear();
  }
  // The loader's idle keep-alive connection would hold a server's stop for its whole
  // keep-alive timeout: the client goes first.
  void DropLoader() {
    // Asking exists() first means Instance() is called only when there is a loader to drop.
    if (!LoadUrlImage::exists()) return;
    harness.engine().Destroy(LoadUrlImage::Instance()->sceneObject());
    // Destroy alone leaves the object waiting for removal; the flush completes it now, so the
    // connection is closed before the server stops.
    harness.engine().FlushDestroyed();
  }
  // Runs while the server member is still alive, since members are destroyed only after TearDown.
  // That gives the order the server needs: client first, then server.
  void TearDown() override {
    DropLoader();
    ContentTest::TearDown();
  }
};

TEST_F(UrlImageTest, DownloadsOnceThenAnswersFromTheCacheInTheSameCall) {
  LoadUrlImage* loader = LoadUrlImage::Instance();
  ASSERT_NE(loader, nullptr);
  std::shared_ptr<UrlSprite> sprite;
  loader->LoadSprite(server.Url() + "/a.png", [&](std::shared_ptr<UrlSprite> s) { sprite = s; });
  ASSERT_TRUE(RunUntil([&] { return sprite != nullptr; }));
  EXPECT_EQ(sprite->texture->width, 3);
  EXPECT_EQ(sprite->texture->height, 2);
  EXPECT_FLOAT_EQ(sprite->rect.width, 3);
  EXPECT_FLOAT_EQ(sprite->pivot.x, 0.5f);
  std::shared_ptr<UrlSprite> again;
  // No frames run after this call, so the second callback has to fire inside it. It must deliver
  // the same object, and the server's request count stays at 1.
  loader->LoadSprite(server.Url() + "/a.png", [&](std::shared_ptr<UrlSprite> s) { again = s; });
  EXPECT_EQ(again, sprite);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(UrlImageTest, FailuresAndCapsLogAndNeverCallBack) {
  LoadUrlImage* loader = LoadUrlImage::Instance();
  int calls = 0;
  // huge.png is 5000 pixels wide and so exceeds this cap of 4096, although its height is only 1.
  LoadUrlImage::caps.maxDimension = 4096;
  for (std::string path : {"/huge.png", "/junk.png", "/missing.png"}) {
    harness.ClearLog();
    loader->LoadSprite(server.Url() + path, [&](std::shared_ptr<UrlSprite>) { ++calls; });
    // Waits for the logged error because a failed load never calls back; waiting for the callback
    // would run into the time limit.
    ASSERT_TRUE(RunUntil([&] { return !harness.errors().empty(); })) << path;
    EXPECT_NE(harness.errors()[0].find("LoadUrlImage DownloadImage error"), std::string::npos) << path;
  }
  auto saved = LoadUrlImage::caps;
  // a.png loads under the normal caps, and no PNG fits in 10 bytes, so the body size is the only
  // reason for this failure.
  LoadUrlImage::caps.maxBodyBytes = 10;
  harness.ClearLog();
  loader->LoadSprite(server.Url() + "/a.png", [&](std::shared_ptr<UrlSprite>) { ++calls; });
  ASSERT_TRUE(RunUntil([&] { return !harness.errors().empty(); }));
  EXPECT_NE(harness.errors()[0].find("larger than 10 bytes"), std::string::npos) << harness.errors()[0];
  LoadUrlImage::caps = saved;
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(LoadUrlImage::_sprites.empty());
}

TEST_F(UrlImageTest, BodiesAreCheckedAgainstWhatIsKnownOfThemBeforeDecoding) {
  LoadUrlImage* loader = LoadUrlImage::Instance();
  const std::string url = server.Url() + "/a.png";
  // Digest of the same bytes that SetUp wrote to a.png, so the first case carries a correct claim.
  const std::string sha = catalog::Sha256Hex(Png(3, 2));
  struct Case {
    std::string url;
    std::string header;  // a Repr-Digest the server adds, "" for none
    std::string error;   // "" when the picture must arrive
  };
  // 44 base64 characters with one padding sign carry 32 bytes, the length of a SHA-256. The value
  // is therefore well formed and gets past the format check, to fail only in the comparison.
  const std::string zeros = std::string(43, 'A') + "=";
  // Every case uses a different fragment or query on the same picture. Sprites are cached under
  // the full address, so no case can be answered from the result of another.
  const std::vector<Case> cases = {
      {url + "#sha256=" + sha, "", ""},
      {url + "#sha256=" + std::string(64, '0'), "", "expected " + std::string(64, '0')},
      {url + "#sha256=12ab", "", "not 64 hex digits"},
      {url + "?wrong-digest", "sha-256=:" + zeros + ":", "does not match the digest the server sent"},
      {url + "?bad-digest", "sha-256=:short:", "malformed sha-256 in the Repr-Digest header"},
      {url + "?other-algorithm", "sha-512=:abc:", ""},  // an algorithm we do not check is no claim
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The header is tied to the path without its query and applies to the next response, so it has
    // to be set before the load starts.
    if (!c.header.empty()) server.AddHeaderToNextResponse("/a.png", "Repr-Digest", c.header);
    harness.ClearLog();
    std::shared_ptr<UrlSprite> sprite;
    loader->LoadSprite(c.url, [&](std::shared_ptr<UrlSprite> s) { sprite = s; });
    // Ends on either outcome, so a case that goes the wrong way fails in the checks below instead
    // of waiting out the time limit.
    ASSERT_TRUE(RunUntil([&] { return sprite != nullptr || !harness.errors().empty(); }));
    if (c.error.empty()) {
      ASSERT_NE(sprite, nullptr) << (harness.errors().empty() ? "" : harness.errors()[0]);
      EXPECT_EQ(LoadUrlImage::_sprites.count(c.url), 1u);
    } else {
      EXPECT_EQ(sprite, nullptr);
      ASSERT_EQ(harness.errors().size(), 1u);
      EXPECT_NE(harness.errors()[0].find("LoadUrlImage DownloadImage error"), std::string::npos);
      EXPECT_NE(harness.errors()[0].find(c.error), std::string::npos) << harness.errors()[0];
      // A rejected picture must not enter the cache, or the next load of this address would be
      // answered with it.
      EXPECT_EQ(LoadUrlImage::_sprites.count(c.url), 0u);
    }
  }
}

TEST_F(UrlImageTest, ARightDigestFromTheServerIsAccepted) {
  // A second server over the same folder, with one more option switched on than the fixture's.
  catalog::ContentServer checked{catalog::ContentServerOptions{served, 0, "", "", true, true}};
  std::string error;
  ASSERT_TRUE(checked.Start(&error)) << error;
  std::shared_ptr<UrlSprite> sprite;
  LoadUrlImage::Instance()->LoadSprite(checked.Url() + "/a.png", [&](std::shared_ptr<UrlSprite> s) { sprite = s; });
  ASSERT_TRUE(RunUntil([&] { return sprite != nullptr || !harness.errors().empty(); }));
  // The streamed message is evaluated only on failure. The wait above has then ended because of a
  // logged error, so the first entry exists.
  EXPECT_NE(sprite, nullptr) << harness.errors()[0];
  // The local server is destroyed when this test body ends, before TearDown runs, so the loader
  // has to be dropped here.
  DropLoader();
}

TEST_F(UrlImageTest, AStalledDownloadFailsOnItsDeadlineAndNothingOfItIsKept) {
  LoadUrlImage* loader = LoadUrlImage::Instance();
  const int saved = LoadUrlImage::stallTimeoutMs;
  // The timeout is static, so it is shortened to 200 ms for this test, put back at the end, and
  // appears in the expected error text.
  LoadUrlImage::stallTimeoutMs = 200;
  server.StallNextResponse("/a.png", 20);
  int calls = 0;
  harness.ClearLog();
  loader->LoadSprite(server.Url() + "/a.png", [&](std::shared_ptr<UrlSprite>) { ++calls; });
  ASSERT_TRUE(RunUntil([&] { return !harness.errors().empty(); }));
  EXPECT_NE(harness.errors()[0].find("no data for 200 ms"), std::string::npos) << harness.errors()[0];
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(LoadUrlImage::_sprites.empty());
  EXPECT_TRUE(LoadUrlImage::_textures.empty());
  // Lets go of the held response before the retry, which has to start from the beginning because
  // neither cache kept any of the first attempt.
  server.ReleaseStalls();
  // The next call tries again and gets the whole picture.
  std::shared_ptr<UrlSprite> sprite;
  loader->LoadSprite(server.Url() + "/a.png", [&](std::shared_ptr<UrlSprite> s) { sprite = s; });
  ASSERT_TRUE(RunUntil([&] { return sprite != nullptr; }));
  EXPECT_EQ(sprite->texture->height, 2);
  LoadUrlImage::stallTimeoutMs = saved;
}

}  // namespace
