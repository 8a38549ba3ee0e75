// Paths from hostile scripts and trees: every file a script names goes through the one
// confinement rule (symlinks resolved, then checked, then the checked path is acted on), and
// `gorse pack` never carries a file from outside its source tree.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/HostileSupport.h"

namespace hostile {
namespace {

// One case: setup builds the tree, the script runs, then check looks at the disk. The printed
// result alone would not prove that a file was left untouched.
struct Row {
  const char* name;
  std::function<void(const Scratch&)> setup;
  std::string script;
  int status;
  // Matched as a substring, so a "false" from pcall may be followed by an error message.
  std::string out;                               // expected in stdout
  std::function<void(const Scratch&)> check;     // afterwards
};

// Lays out the traps, with W as the directory scripts may write to and O outside it. Read as plain
// text, W/link/../victim looks like W/victim; followed through the link it is O/sub/.., and so
// O/victim.
void Links(const Scratch& s) {
  s.Write(s.O() / "victim", "keep");
  s.Write(s.O() / "sub" / "x", "x");
  fs::create_directory_symlink(s.O() / "sub", s.W() / "link");  // W/link -> O/sub
  fs::create_symlink(s.O() / "victim", s.W() / "victimlink");
  s.Write(s.W() / "mine.txt", "mine");
}

void VictimKept(const Scratch& s) { EXPECT_TRUE(fs::exists(s.O() / "victim")); }

TEST(HostilePaths, ScriptFileExportsAreConfined) {
  const std::vector<Row> rows = {
      {"RemoveFile through a symlinked directory and ..", Links,
       "print(FileHelper.RemoveFile(W .. 'link/../victim'))", 0, "false", VictimKept},
      {"RemoveFile of a link removes the link, not its target", Links,
       "print(FileHelper.RemoveFile(W .. 'victimlink'))", 0, "true",
       [](const Scratch& s) {
         VictimKept(s);
         // Looks at the link itself. A plain exists() follows links, so it would answer for the
         // target and not show whether the link is gone.
         EXPECT_FALSE(fs::exists(fs::symlink_status(s.W() / "victimlink")));
       }},
      {"RemoveFile of an absolute outside path", Links, "print(FileHelper.RemoveFile(O .. 'victim'))", 0, "false",
       VictimKept},
      {"RemoveFile inside works", Links, "print(FileHelper.RemoveFile(W .. 'mine.txt'))", 0, "true",
       [](const Scratch& s) { EXPECT_FALSE(fs::exists(s.W() / "mine.txt")); }},
      {"CryptFile reads nothing through a link out", Links,
       "print(pcall(Crypt.CryptFile, W .. 'link/../victim', W .. 'copy'))", 0, "false",
       [](const Scratch& s) { EXPECT_FALSE(fs::exists(s.W() / "copy")); }},
      {"CryptFile writes nothing through a link out", Links,
       "print(pcall(Crypt.CryptFile, W .. 'mine.txt', W .. 'link/../planted'))", 0, "false",
       [](const Scratch& s) { EXPECT_FALSE(fs::exists(s.O() / "planted")); }},
      {"CryptFile refuses a NUL in a path", Links,
       "print(pcall(Crypt.CryptFile, W .. 'mine.txt', W .. 'n.bin\\0.evil'))", 0, "false",
       [](const Scratch& s) { EXPECT_FALSE(fs::exists(s.W() / "n.bin")); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scratch s;
    // The tree has to be in place before the script starts, since the scripts act on it at once.
    if (row.setup) row.setup(s);
    Outcome o = s.Exec(row.script);
    EXPECT_EQ(o.status, row.status) << o.err;
    EXPECT_NE(o.out.find(row.out), std::string::npos) << "stdout: " << o.out << "\nstderr: " << o.err;
    if (row.check) row.check(s);
  }
}

TEST(HostilePaths, PackRefusesLinksThatLeaveTheSourceTree) {
  Scratch s;
  s.Write(s.S() / "main.lua", "print('hi')");
  fs::create_symlink("/etc/passwd", s.S() / "passwd");
  Outcome o = s.Run({"pack", s.S().string(), (s.Root() / "out").string()});
  EXPECT_EQ(o.status, 1);
  // The message must name the link inside the source tree, which is what the user can find and
  // remove.
  EXPECT_NE(o.err.find((s.S() / "passwd").string()), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("outside"), std::string::npos) << o.err;
  // The refusal must also leave no copy behind in the output.
  EXPECT_FALSE(fs::exists(s.Root() / "out" / "passwd"));

  // A directory link out is refused too.
  fs::remove(s.S() / "passwd");
  fs::create_directory_symlink(s.O(), s.S() / "elsewhere");
  // The first link was removed beforehand, so this refusal can only come from the directory link.
  // The output path is the same as in the refused run before.
  o = s.Run({"pack", s.S().string(), (s.Root() / "out").string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("elsewhere"), std::string::npos) << o.err;
}

TEST(HostilePaths, PackNamesWhatItSkipsAndPacksLinksInside) {
  Scratch s;
  s.Write(s.S() / "main.lua", "print('hi')");
  s.Write(s.S() / "real.txt", "real");
  fs::create_symlink("real.txt", s.S() / "alias.txt");  // inside: packed as the file
  fs::create_symlink("nothing-here", s.S() / "dangling");
  // Two links that point at each other never resolve to a file, so following them has to end in an
  // error that pack treats as a skip.
  fs::create_symlink("loop-b", s.S() / "loop-a");
  fs::create_symlink("loop-a", s.S() / "loop-b");
  // Opening a pipe for reading blocks until a writer appears, so pack has to recognise it by type
  // instead of trying to read it.
  ASSERT_EQ(::mkfifo((s.S() / "pipe").c_str(), 0600), 0);
  Outcome o = s.Run({"pack", s.S().string(), (s.Root() / "out").string()});
  // Skipped entries are reported but do not fail the run, unlike links that lead outside the tree.
  EXPECT_EQ(o.status, 0) << o.err;
  for (const char* name : {"dangling", "loop-a", "loop-b", "pipe"}) {
    EXPECT_NE(o.err.find("skipped " + (s.S() / name).string()), std::string::npos) << name << "\n" << o.err;
  }
  // Checked without following links, so a link copied as a link would fail; the output must hold a
  // real file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.Root() / "out" / "alias.txt")));
  // Scripts get .bytes added to their name, while alias.txt keeps its own.
  EXPECT_TRUE(fs::exists(s.Root() / "out" / "main.lua.bytes"));
}

}  // namespace
}  // namespace hostile
