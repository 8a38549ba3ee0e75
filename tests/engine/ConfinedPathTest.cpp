// The path-confinement rule against a real tree with symlinks out, loops, nested read-only
// roots, special files and not-yet-existing files.
#include "platform/engine/ConfinedPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::ConfineOptions;
using engine::ConfinePath;
using engine::PathAccess;
using engine::PathRoot;
using engine::PathTarget;

// Builds a real directory tree in a temporary folder and checks which paths ConfinePath lets a
// caller act on. SetUp lays out a writable root, a read-only root nested in it, a second read-only
// root and a directory under no root, then fills `roots`. The table test turns short prefixes into
// real paths and checks either the resolved path or a fragment of the error text. The tests after
// it cover NUL bytes, relative bases, unfollowed final links and absent roots; the last one needs
// no tree and checks containment on plain strings.
void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

class ConfinedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // T/w (writable root), T/w/content (read-only root nested inside), T/ro (read-only root),
    // T/outside (no root).
    w = fs::canonical(tmp.path()) / "w";
    // All three paths start from the canonical temporary path. Where the system's temporary
    // directory is itself reached through a symlink, a raw prefix would differ from the resolved
    // paths the tests compare with.
    ro = fs::canonical(tmp.path()) / "ro";
    outside = fs::canonical(tmp.path()) / "outside";
    fs::create_directories(w / "sub");
    fs::create_directories(w / "content");
    fs::create_directories(ro);
    fs::create_directories(outside / "sub");
    Touch(w / "file.txt");
    Touch(w / "content" / "main.lua");
    Touch(ro / "data.json");
    Touch(outside / "victim");
    fs::create_directory_symlink(outside / "sub", w / "link");          // W/link -> /outside/sub
    fs::create_symlink(outside / "victim", w / "victimlink");            // W/victimlink -> /outside/victim
    fs::create_symlink("file.txt", w / "inner");                          // relative, stays inside
    // Creating a symlink does not need its target, so the two links can name each other. Following
    // either one never arrives at a file, and `self` is the one-link form of the same loop.
    fs::create_symlink("loop2", w / "loop1");
    fs::create_symlink("loop1", w / "loop2");
    fs::create_symlink("self", w / "self");
    // Neither this link's target nor the next one's exists. The verdict has to come from where a
    // write would land: outside for this one, in W/sub for the other.
    fs::create_symlink(outside / "nothing", w / "dangling_out");
    fs::create_symlink("sub/later.txt", w / "dangling_in");
    fs::create_directory_symlink(ro, w / "to_ro");
    ASSERT_EQ(::mkfifo((w / "fifo").c_str(), 0600), 0);
    // The nested content root comes after the writable root that contains it. A lookup that
    // stopped at the first containing root would call W/content writable, and the table's
    // read-only rows would fail.
    roots = {{w, true}, {w / "content", false}, {ro, false}};
  }

  gorse::test::TempDir tmp;
  fs::path w, ro, outside;
  std::vector<PathRoot> roots;
};

struct Case {
  std::string path;  // "W/" and "RO/" and "OUT/" are replaced by the roots
  PathAccess access;
  PathTarget target;
  std::string expect;  // "" = allowed; else a fragment of the error
  std::string resolved = "";  // when allowed and given: the path acted on ("W/..." form)
};

TEST_F(ConfinedPathTest, Table) {
  const auto R = PathAccess::Read;
  const auto Wr = PathAccess::Write;
  const auto F = PathTarget::File;
  const auto D = PathTarget::Directory;
  const std::vector<Case> cases = {
      {"W/file.txt", R, F, "", "W/file.txt"},
      {"W/file.txt", Wr, F, "", "W/file.txt"},
      {"W/new.txt", Wr, F, "", "W/new.txt"},                       // not yet existing: writes work
      {"W/sub/new.json", Wr, F, "", "W/sub/new.json"},
      {"W/sub/../file.txt", R, F, "", "W/file.txt"},
      {"W/./sub//../file.txt", R, F, "", "W/file.txt"},
      {"W/../outside/victim", R, F, "outside the allowed directories"},
      {"W/sub/../../outside/victim", Wr, F, "outside the allowed directories"},
      {"/etc/passwd", R, F, "outside the allowed directories"},
      {"W/link/../victim", Wr, F, "outside the allowed directories"},  // physical "..": /outside/victim
      {"W/link/x", Wr, F, "outside the allowed directories"},
      {"W/victimlink", R, F, "outside the allowed directories"},
      {"W/dangling_out", Wr, F, "outside the allowed directories"},
      {"W/dangling_in", Wr, F, "", "W/sub/later.txt"},
      {"W/inner", R, F, "", "W/file.txt"},
      {"W/loop1", R, F, "too many levels of symbolic links"},
      {"W/self/x", Wr, F, "too many levels of symbolic links"},
      {"", R, F, "empty path"},
      {"W/sub", R, F, "is a directory"},
      {"W/sub/", Wr, F, "is a directory"},
      {"W/sub", R, D, "", "W/sub"},
      {"W/file.txt/x", R, F, "not a directory"},
      {"W/file.txt/", R, F, "not a directory"},
      {"W/fifo", R, F, "not a regular file"},
      {"W/missing/../file.txt", R, F, "no such directory"},
      {"W/content/main.lua", R, F, "", "W/content/main.lua"},
      {"W/content/main.lua", Wr, F, "read-only"},                  // the inner root decides
      {"W/content/new.lua", Wr, F, "read-only"},
      {"RO/data.json", R, F, "", "RO/data.json"},
      {"RO/data.json", Wr, F, "read-only"},
      {"W/to_ro/data.json", Wr, F, "read-only"},                   // a link into a read-only root
      {"W/to_ro/data.json", R, F, "", "RO/data.json"},
      {"W", Wr, PathTarget::Any, "allowed directory itself"},
      {"W/", Wr, F, "allowed directory itself"},
  };
  // Only the prefix is replaced and the rest is joined as plain text, so "W/./sub//../file.txt"
  // reaches ConfinePath with its dots and doubled slash intact. Joining through fs::path
  // operations could hide what the row tests.
  auto expand = [&](const std::string& p) {
    // A lone "W" has to work too: substr(1) is then empty and the result is the root itself,
    // without a trailing slash.
    if (p.rfind("W", 0) == 0 && (p.size() == 1 || p[1] == '/')) return w.string() + p.substr(1);
    if (p.rfind("RO/", 0) == 0) return ro.string() + p.substr(2);
    return p;
  };
  for (const Case& c : cases) {
    ConfineOptions options;
    options.access = c.access;
    options.target = c.target;
    // Fresh for each row, so a message left by one refusal cannot satisfy the check of the next.
    std::string error;
    auto result = ConfinePath(expand(c.path), roots, options, &error);
    if (c.expect.empty()) {
      ASSERT_TRUE(result.has_value()) << c.path << ": " << error;
      if (!c.resolved.empty()) {
        // The expected path goes through the same expansion. For W/to_ro/data.json it is
        // RO/data.json, the place the link leads to and not the name asked for.
        EXPECT_EQ(result->string(), expand(c.resolved)) << c.path;
      }
    } else {
      EXPECT_FALSE(result.has_value()) << c.path << " was allowed as " << (result ? result->string() : "");
      EXPECT_NE(error.find(c.expect), std::string::npos) << c.path << ": " << error;
    }
  }
}

TEST_F(ConfinedPathTest, NulByteIsRefusedNotTruncated) {
  // The length 6 counts the NUL and the five characters of ".evil". Without it the literal would
  // end at its first byte, leaving a plain n.json that may be written.
  std::string path = (w / "n.json").string() + std::string("\0.evil", 6);
  std::string error;
  ConfineOptions options{.access = PathAccess::Write};
  EXPECT_FALSE(ConfinePath(path, roots, options, &error));
  EXPECT_NE(error.find("NUL"), std::string::npos) << error;
}

TEST_F(ConfinedPathTest, RelativePathsStartAtTheBase) {
  // From W/sub one ".." reaches W, so "../file.txt" is W/file.txt; two reach the parent of W,
  // which no root covers.
  ConfineOptions options{.access = PathAccess::Write, .base = w / "sub"};
  std::string error;
  auto p = ConfinePath("../file.txt", roots, options, &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(*p, w / "file.txt");
  EXPECT_FALSE(ConfinePath("../../outside/victim", roots, options, &error));
}

TEST_F(ConfinedPathTest, UnfollowedFinalLinkNamesTheLinkItself) {
  // Removing W/victimlink must remove the link inside W, never /outside/victim.
  ConfineOptions options{.access = PathAccess::Write, .followFinal = false};
  std::string error;
  auto p = ConfinePath((w / "victimlink").string(), roots, options, &error);
  ASSERT_TRUE(p) << error;
  // The table refuses this same link when followFinal is left at its default, because the link's
  // target is then what counts.
  EXPECT_EQ(*p, w / "victimlink");
  // A link in the middle is still followed: W/link/../victim is /outside/victim.
  EXPECT_FALSE(ConfinePath((w / "link/../victim").string(), roots, options, &error));
}

TEST_F(ConfinedPathTest, RootsThatDoNotExistHoldNothing) {
  // The root is marked writable and the path lies under it by name, so the refusal can only come
  // from the root not existing.
  std::vector<PathRoot> none = {{tmp.path() / "absent", true}};
  std::string error;
  EXPECT_FALSE(ConfinePath((tmp.path() / "absent" / "x").string(), none, {.access = PathAccess::Write}, &error));
  EXPECT_NE(error.find("outside"), std::string::npos);
}

// Containment goes by whole components: "/ab" starts with the text "/a" but is a sibling. A
// trailing slash on the directory changes nothing, and "/" needs no further separator after it.
TEST(ConfinedPathWithin, ComponentBoundaries) {
  EXPECT_TRUE(engine::IsWithinDirectory("/a/b", "/a"));
  EXPECT_TRUE(engine::IsWithinDirectory("/a", "/a/"));
  EXPECT_FALSE(engine::IsWithinDirectory("/ab", "/a"));
  EXPECT_TRUE(engine::IsWithinDirectory("/x", "/"));
}

}  // namespace
