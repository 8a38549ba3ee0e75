// `--screenshot`, `--at-frame` and `--trace` through the built binary: the Lua lobby drawn at a
// frame matches its golden picture within a tolerance, a frame past the end of the run is an
// error, and the trace is JSON whose spans nest (physics and script callbacks inside frames).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>

#include "platform/engine/Files.h"
#include "platform/engine/Texture.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

namespace {

using Result = gorse::test::ProcessResult;

Result Gorse(const std::vector<std::string>& args) { return gorse::test::RunProcess(GORSE_BIN, args); }

std::vector<std::string> Lobby(const gorse::test::TempDir& dir, std::vector<std::string> more) {
  std::string src = GORSE_SOURCE_DIR;
  std::vector<std::string> args = {"exec", src + "/examples/demo-lua/main.lua", "--frames", "150", "--fixed-step", "0.02",
                                    "--writable", (dir / "w").string(), "--input", src + "/examples/demo-lua/input.json"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::shared_ptr<engine::Texture2D> LoadPng(const std::filesystem::path& p) {
  auto bytes = engine::ReadFileText(p);
  if (!bytes) return nullptr;
  return engine::Texture2D::FromPng(std::as_bytes(std::span(*bytes)));
}

TEST(CaptureCommand, TheLobbyScreenshotMatchesItsGoldenPicture) {
  gorse::test::TempDir dir;
  auto shot = dir / "lobby.png";
  Result r = Gorse(Lobby(dir, {"--screenshot", shot.string(), "--at-frame", "120"}));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, testing::HasSubstr("screenshot of frame 120 written to"));
  auto got = LoadPng(shot);
  auto want = LoadPng(std::string(GORSE_SOURCE_DIR) + "/tests/engine/golden/lobby-frame120.png");
  ASSERT_TRUE(got);
  ASSERT_TRUE(want);
  ASSERT_EQ(got->width(), 1080);
  ASSERT_EQ(got->height(), 1920);
  // Glyph edges may move by a shade between FreeType builds; shapes and colours may not.
  size_t off = 0;
  for (size_t i = 0; i < got->pixels().size(); ++i) {
    auto a = got->pixels()[i], b = want->pixels()[i];
    int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
    off += d > 24;
  }
  EXPECT_LT(off, got->pixels().size() / 500) << off << " pixels differ";
  // The settings panel (black at alpha 0.9 over the background) slid in by frame 120.
  auto panel = got->GetPixel32(540, 1920 - 200);
  EXPECT_LT(panel.r, 20);
  EXPECT_EQ(panel.a, 255);
}

TEST(CaptureCommand, AScreenshotFramePastTheEndIsAnError) {
  gorse::test::TempDir dir;
  auto shot = dir / "late.png";
  Result r = Gorse(Lobby(dir, {"--screenshot", shot.string(), "--at-frame", "500"}));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.output, testing::HasSubstr("--at-frame 500 is past the end of the run (--frames 150)"));
  // A run that quits early (the demo content quits at 0.2 s) never reaches the frame.
  std::filesystem::create_directories(dir / "content");
  ASSERT_TRUE(engine::WriteFileAtomic(
      dir / "content" / "demo.json",
      std::string_view(R"({"firstScene":"A","scenes":{"A":{"spinners":[{"name":"S","degreesPerSecond":90}]}},"quitAfterSeconds":0.2})")));
  auto log = dir / "log.jsonl";
  r = Gorse({"run", (dir / "content").string(), "--fixed-step", "0.02", "--writable", (dir / "w2").string(), "--screenshot",
             shot.string(), "--at-frame", "400", "--log-json", log.string()});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_THAT(r.output, testing::HasSubstr("the run ended after 10 frames, before frame 400; nothing written"));
  EXPECT_FALSE(std::filesystem::exists(shot));
  // Said once, and in the run's JSON log as an error, not only on the console.
  size_t first = r.output.find("before frame 400");
  EXPECT_EQ(r.output.find("before frame 400", first + 1), std::string::npos) << r.output;
  auto lines = engine::ReadFileText(log);
  ASSERT_TRUE(lines);
  EXPECT_THAT(*lines, testing::HasSubstr(R"("level":"error","text":"--screenshot )"));
  EXPECT_THAT(*lines, testing::HasSubstr("before frame 400; nothing written"));
  for (auto bad : std::vector<std::vector<std::string>>{{"--at-frame", "3"}, {"--screenshot", shot.string()},
                                                        {"--screenshot", shot.string(), "--at-frame", "0"},
                                                        {"--screenshot", shot.string(), "--at-frame", "x"}})
    EXPECT_EQ(Gorse(Lobby(dir, bad)).exitCode, 2);
}

TEST(CaptureCommand, TheTraceIsJsonWithNestedSpans) {
  gorse::test::TempDir dir;
  auto trace = dir / "trace.json";
  Result r = Gorse(Lobby(dir, {"--trace", trace.string()}));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto text = engine::ReadFileText(trace);
  ASSERT_TRUE(text);
  rapidjson::Document doc;
  doc.Parse(text->data(), text->size());
  ASSERT_FALSE(doc.HasParseError());
  const auto& events = doc["traceEvents"];
  ASSERT_TRUE(events.IsArray());
  struct Span {
    std::string name, cat;
    int64_t ts, end, tid;
  };
  std::vector<Span> spans;
  for (const auto& e : events.GetArray()) {
    ASSERT_TRUE(e.HasMember("ph") && e.HasMember("ts") && e.HasMember("pid") && e.HasMember("tid"));
    if (std::string(e["ph"].GetString()) != "X") continue;
    spans.push_back({e["name"].GetString(), e["cat"].GetString(), e["ts"].GetInt64(),
                     e["ts"].GetInt64() + e["dur"].GetInt64(), e["tid"].GetInt64()});
  }
  auto count = [&](const char* name) { return std::count_if(spans.begin(), spans.end(), [&](auto& s) { return s.name == name; }); };
  EXPECT_EQ(count("Frame"), 150);
  EXPECT_EQ(count("FixedUpdate"), 150);  // one 0.02 s physics step per 0.02 s frame
  EXPECT_EQ(count("LuaUpdate"), 150);
  // Every physics step and every LuaUpdate lies inside a frame on the same thread.
  for (const Span& s : spans) {
    if (s.name != "FixedUpdate" && s.name != "LuaUpdate") continue;
    bool inside = std::any_of(spans.begin(), spans.end(), [&](const Span& f) {
      return f.name == "Frame" && f.tid == s.tid && f.ts <= s.ts && s.end <= f.end;
    });
    ASSERT_TRUE(inside) << s.name << " at " << s.ts;
  }
  EXPECT_EQ(std::string(doc["displayTimeUnit"].GetString()), "ms");
}

}  // namespace
