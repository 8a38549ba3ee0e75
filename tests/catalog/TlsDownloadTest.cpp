// Content over HTTPS: a content server with a certificate of the test CA serves the catalogue
// check, the update and the bundles; one whose certificate nobody trusts is refused before any
// byte of it is used.
#include <gtest/gtest.h>

#include "platform/catalog/server/ContentServer.h"
#include "platform/engine/Files.h"
#include "tests/catalog/ContentFixture.h"
#include "tests/support/http/TestPki.h"

namespace catalog {
namespace {

using test::Guid;
namespace fs = std::filesystem;

// Takes one catalogue, version 3, through check, update and download over HTTPS, then shows that
// the same steps stop at the check when the certificate is not trusted. SetUp writes the content,
// Serve starts a server with the identity it is given, and System builds a client that trusts the
// test CA. The identity passed to Serve is the one thing that differs between the two tests.
class TlsDownloadTest : public test::ContentFixture {
 protected:
  fs::path served = dir / "served";

  void SetUp() override {
    ContentWriter w;
    w.AddAsset({"Assets/Lua/main.lua.bytes", Guid(1), AssetType::Text, "lua.bundle", {"Lua"}}, "print('hi')");
    w.AddAsset({"Assets/Art/art.bytes", Guid(2), AssetType::Data, "art.bundle", {"MainToDownload"}}, std::string(100000, 'a'));
    std::string error;
    ASSERT_TRUE(w.Write(served, "3", &error)) << error;
  }

  // Writes the certificate and key to files because the server options take paths. The caller owns
  // the server and must keep it alive while a system uses its address. EXPECT is used because
  // ASSERT cannot return from a function with a result.
  std::unique_ptr<ContentServer> Serve(const gorse::test::KeyAndCert& identity) {
    const fs::path cert = dir / "server.crt", key = dir / "server.key";
    EXPECT_TRUE(engine::WriteFileAtomic(cert, identity.certPem));
    EXPECT_TRUE(engine::WriteFileAtomic(key, identity.keyPem));
    auto server = std::make_unique<ContentServer>(ContentServerOptions{served, 0, cert.string(), key.string(), true});
    std::string error;
    EXPECT_TRUE(server->Start(&error)) << error;
    return server;
  }
  std::unique_ptr<ContentSystem> System(const ContentServer& server) {
    auto cs = std::make_unique<ContentSystem>(
        harness.engine(), ContentOptions{{}, dir / "cache", server.Url(), 4, 30000, gorse::test::TestPki::Get().caFile});
    cs->Initialize();
    return cs;
  }
};

TEST_F(TlsDownloadTest, CheckUpdateAndDownloadGoThroughAVerifiedServer) {
  auto server = Serve(gorse::test::TestPki::Get().server);
  // Guards against a false pass: over plain HTTP the rest of the test would prove nothing about
  // certificates.
  ASSERT_EQ(server->Url().rfind("https://", 0), 0u);
  auto cs = System(*server);
  auto check = cs->CheckForCatalogUpdates();
  RunUntil(*check);
  ASSERT_TRUE(check->succeeded()) << check->error();
  auto update = cs->UpdateCatalogs(check->catalogs);
  RunUntil(*update);
  ASSERT_TRUE(update->succeeded()) << update->error();
  EXPECT_EQ(cs->catalog().version(), "3");
  const std::vector<std::string> labels{"Lua", "MainToDownload"};
  auto download = cs->DownloadDependencies(labels);
  RunUntil(*download);
  ASSERT_TRUE(download->succeeded()) << download->error();
  EXPECT_EQ(cs->LoadAssetNow("Assets/Art/art.bytes")->bytes.size(), 100000u);
  // The client is dropped explicitly while the server is still running.
  cs.reset();
}

TEST_F(TlsDownloadTest, AServerNobodyTrustsIsRefusedAndNothingIsCached) {
  auto server = Serve(gorse::test::TestPki::Get().untrusted);
  auto cs = System(*server);
  auto check = cs->CheckForCatalogUpdates();
  RunUntil(*check);
  EXPECT_FALSE(check->succeeded());
  EXPECT_FALSE(check->error().empty());
  // The refusal must come before anything is stored, so a later start cannot pick up a catalogue
  // from this server.
  EXPECT_FALSE(fs::exists(dir / "cache" / "catalog.json"));
  EXPECT_EQ(cs->catalog().FindByKey("Assets/Art/art.bytes"), nullptr);
  cs.reset();
}

}  // namespace
}  // namespace catalog
