/*
 * Exercises the helpers that boot builds on: path queries and name filters, file removal, settings
 * loading, atomic file writes and error-report sinks. The tests that need files work in a TempDir
 * of their own, and failures are checked through a captured log or an error string. The persistent
 * data path, the environment and the error sink are shared by the whole process; the last test
 * even expects to start with no sink set, so a test added here has to clear its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "boot/core/ErrorReport.h"
#include "boot/core/FileHelper.h"
#include "boot/core/PathHelper.h"
#include "boot/core/Settings.h"
#include "platform/engine/Application.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "tests/support/TempDir.h"

namespace {

using gorse::test::TempDir;

struct CapturedLog {
  std::vector<std::string> lines;
  // The lambda holds this, so a CapturedLog must stay where it was built. Keep lines declared
  // above listener: members are built in that order and destroyed in reverse, so the vector exists
  // for as long as the listener can call in.
  engine::ScopedLogListener listener{[this](const engine::LogMessage& m) { lines.emplace_back(m.text); }};
};

TEST(PathHelper, WritableAndCdnPathsEndWithSlash) {
  TempDir dir;
  engine::Application::SetPersistentDataPath(dir.path());
  EXPECT_EQ(PathHelper::GetWritablePath(), dir.path().string() + "/");
  EXPECT_EQ(PathHelper::GetCdnPath(), dir.path().string() + "/cdn/");
}

TEST(PathHelper, WritablePathIsCreatedWhenSetAndFollowsEveryChange) {
  TempDir dir;
  engine::Application::SetPersistentDataPath(dir / "a" / "b");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b"));  // created once, at the set
  EXPECT_EQ(PathHelper::GetWritablePath(), (dir / "a" / "b").string() + "/");
  engine::Application::SetPersistentDataPath(dir / "c");
  EXPECT_EQ(PathHelper::GetWritablePath(), (dir / "c").string() + "/");  // the cached copy moved
  std::string seenElsewhere;
  // Reads the path on a second thread to show that the cached copy is not stale there. The join
  // comes before the comparison, so the string is no longer being written.
  std::thread([&] { seenElsewhere = PathHelper::GetWritablePath(); }).join();
  EXPECT_EQ(seenElsewhere, (dir / "c").string() + "/");
  engine::Application::SetPersistentDataPath(dir.path());
}

TEST(PathHelper, PlainFileNames) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {{"data.db", true}, {"player_1.dict", true}, {".hidden", true}, {"", false}, {".", false},
               {"..", false},     {"../x", false},         {"a/b", false},    {"a\\b", false}, {"x..y", false}};
  // Two dots in a row are refused anywhere in the name, even in "x..y", which would not climb out
  // of a folder. One leading dot is fine.
  for (const auto& c : cases) EXPECT_EQ(PathHelper::IsPlainFileName(c.name), c.plain) << c.name;
  // The explicit length 3 keeps the zero byte and the "b" in the view. Without it the view would
  // stop at "a", which is a plain name.
  EXPECT_FALSE(PathHelper::IsPlainFileName(std::string_view("a\0b", 3)));
}

TEST(PathHelper, ConfinedRelativePaths) {
  EXPECT_TRUE(PathHelper::IsConfinedRelativePath("GameText/EN_US.json"));
  EXPECT_FALSE(PathHelper::IsConfinedRelativePath("/etc/passwd"));
  // One step down and two up ends one level above the start.
  EXPECT_FALSE(PathHelper::IsConfinedRelativePath("GameText/../../x"));
  EXPECT_FALSE(PathHelper::IsConfinedRelativePath("a//b"));
  EXPECT_FALSE(PathHelper::IsConfinedRelativePath(""));
}

TEST(FileHelper, RemoveFileResultsAndLogLines) {
  TempDir dir;
  CapturedLog log;
  EXPECT_FALSE(FileHelper::RemoveFile(""));
  EXPECT_FALSE(FileHelper::RemoveFile((dir / "absent").string()));
  EXPECT_FALSE(FileHelper::RemoveFile(dir.path().string()));  // a directory is not a file
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "f", std::string_view("x")));
  EXPECT_TRUE(FileHelper::RemoveFile((dir / "f").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
  // Three of the four calls fail and each logs one line; the directory gets the same text as the
  // absent file, and the successful removal logs nothing.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"file path is null", "file not exist", "file not exist"}));
}

TEST(Settings, LoadsTypedValuesAndRejectsBadFiles) {
  TempDir dir;
  Settings settings;
  std::string error;
  ASSERT_TRUE(settings.LoadJson(R"({"A":"text","B":true,"C":42})", &error)) << error;
  EXPECT_EQ(settings.GetString("A", "-"), "text");
  EXPECT_TRUE(settings.GetBool("B", false));
  EXPECT_EQ(settings.GetInt("C", 0), 42);
  EXPECT_EQ(settings.GetString("missing", "dflt"), "dflt");

  EXPECT_FALSE(settings.LoadJson("{bad", &error));
  EXPECT_NE(error.find("offset"), std::string::npos) << error;
  // Well-formed JSON, but an array is not an accepted setting value. The check below holds only if
  // a load leaves the stored values alone until the whole input has passed.
  EXPECT_FALSE(settings.LoadJson(R"({"A":[1]})", &error));
  EXPECT_EQ(settings.GetString("A", "-"), "text") << "a failed load keeps the old values";
  EXPECT_FALSE(settings.LoadFile(dir / "none.json", &error));
  EXPECT_NE(error.find("none.json"), std::string::npos) << error;
  // Hostile nesting is refused by name, not a stack overflow.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "deep.json", std::string(150000, '{')));
  EXPECT_FALSE(settings.LoadFile(dir / "deep.json", &error));
  EXPECT_NE(error.find("deep.json: "), std::string::npos) << error;
  // An object must begin with a member name, so parsing stops at the second brace. This input
  // fails on grammar and never gets near the depth limit.
  EXPECT_NE(error.find("Missing a name for object member"), std::string::npos) << error;
  // Here the nesting is legal JSON as far as it goes, a named member followed by opening brackets,
  // so the depth limit of 256 is what ends it.
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "deep.json", "{\"A\":" + std::string(150000, '[')));
  EXPECT_FALSE(settings.LoadFile(dir / "deep.json", &error));
  EXPECT_NE(error.find("nested deeper than 256 levels"), std::string::npos) << error;
  EXPECT_EQ(settings.GetString("A", "-"), "text");
}

TEST(Settings, EnvironmentWinsForSecrets) {
  Settings settings;
  settings.Set("TEST_SECRET", "from-file");
  EXPECT_EQ(settings.GetSecret("TEST_SECRET", "d"), "from-file");
  ::setenv("GORSE_TEST_SECRET", "from-env", 1);
  // The variable name is the key with GORSE_ in front. The value given to Set is still stored, so
  // this shows precedence, not a fallback.
  EXPECT_EQ(settings.GetSecret("TEST_SECRET", "d"), "from-env");
  ::unsetenv("GORSE_TEST_SECRET");
}

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemp) {
  TempDir dir;
  auto target = dir / "state.bin";
  ASSERT_TRUE(engine::WriteFileAtomic(target, std::string_view("first version")));
  // The second text is shorter on purpose: 2 bytes over 13 written in place without truncation
  // would read "v2rst version".
  ASSERT_TRUE(engine::WriteFileAtomic(target, std::string_view("v2")));
  EXPECT_EQ(engine::ReadFileText(target).value(), "v2");
  size_t files = 0;
  // Each regular file adds 1, so a temporary file left beside the target would make the count 2.
  for (auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(Files, AbandonedWriterKeepsOldFile) {
  TempDir dir;
  auto target = dir / "state.bin";
  ASSERT_TRUE(engine::WriteFileAtomic(target, std::string_view("old")));
  {
    // The inner block ends the writer's life after Open and Write alone, so its destructor has run
    // before the target is read back.
    engine::AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.Open());
    std::string_view partial = "new but unfinished";
    ASSERT_TRUE(writer.Write(std::as_bytes(std::span(partial.data(), partial.size()))));
  }
  EXPECT_EQ(engine::ReadFileText(target).value(), "old");
}

TEST(Files, WriteIntoMissingDirectoryFailsWithPath) {
  TempDir dir;
  std::string error;
  // The writer does not create parent directories; it fails and names the path in the error.
  EXPECT_FALSE(engine::WriteFileAtomic(dir / "no" / "such" / "f", std::string_view("x"), &error));
  EXPECT_NE(error.find("no/such/f"), std::string::npos) << error;
  EXPECT_FALSE(engine::ReadFileText(dir / "absent", &error));
  EXPECT_NE(error.find("absent"), std::string::npos) << error;
}

}  // namespace

namespace {

TEST(ErrorReport, ReachesTheNewestSinkOnly) {
  std::vector<std::string> a, b;
  // The lambda captures nothing and finds its vector through context. One function therefore
  // serves both sinks, and the context pointer is what tells them apart in ClearSink.
  auto sink = [](void* context, std::string_view text) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
  };
  EXPECT_FALSE(ErrorReport::HasSink());
  // With no sink the text is dropped, not queued: a later holds only "one".
  ErrorReport::RecordDBException("nobody listens");
  ErrorReport::SetSink(sink, &a);
  ErrorReport::RecordDBException("one");
  ErrorReport::SetSink(sink, &b);
  ErrorReport::ClearSink(&a);  // an older sink leaving does not unhook the newer one
  ErrorReport::RecordDBException("two");
  // Clearing the current sink does not bring back the earlier one, so "gone" reaches neither
  // vector.
  ErrorReport::ClearSink(&b);
  ErrorReport::RecordDBException("gone");
  EXPECT_EQ(a, (std::vector<std::string>{"one"}));
  EXPECT_EQ(b, (std::vector<std::string>{"two"}));
}

}  // namespace
