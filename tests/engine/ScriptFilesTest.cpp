// Scripts using files, directories, paths and stopwatches: everything inside the writable
// directory works; paths outside it, ".." escapes and symlinks that lead out are refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/engine/Files.h"
#include "tests/engine/ScriptCases.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

// Checks that file access from scripts stays within the writable directory, using real files and
// symbolic links on disk. SetUp starts the host, fills the writable directory and a second one
// outside it, links the two, and publishes their paths as Lua globals. The test then tries allowed
// and refused operations from Lua, and finally reads the outside file from C++ to see that it is
// unchanged.
class ScriptFilesTest : public ScriptCasesTest {
 protected:
  void SetUp() override {
    // Has to come before the SetGlobal calls below, which need a live environment. RunCases later
    // finds this environment and keeps it, so the globals are still there when the cases run.
    Start(std::string(lua::test::kRecordingEntry) + kCaseHelpers);
    fs::path root = dataDir.path();
    fs::create_directories(outside.path() / "secret");
    // A fatal assertion in SetUp keeps the test body from running, so the cases never start with
    // this file missing.
    ASSERT_TRUE(engine::WriteFileAtomic(outside.path() / "secret" / "key.txt", std::string_view("do not read")));
    // A link to a directory covers paths whose own text stays inside the root but whose parent
    // leads out, such as `linkdir/key.txt` and the not yet existing `linkdir/new.txt`.
    fs::create_symlink(outside.path() / "secret", root / "linkdir");
    fs::create_symlink(outside.path() / "secret" / "key.txt", root / "linkfile");
    ASSERT_TRUE(engine::WriteFileAtomic(root / "inside.txt", std::string_view("mine")));
    // The counterpart that must keep working: both the link and its target are inside the root, so
    // refusing links outright would fail the test.
    fs::create_symlink(root / "inside.txt", root / "innerlink");
    manager->Environment()->SetGlobal("outside", (outside.path() / "secret" / "key.txt").string());
    manager->Environment()->SetGlobal("root", root.string());
  }
  // A separate directory holding a file that really exists, so a refusal comes from where the path
  // leads and not from a missing target.
  gorse::test::TempDir outside;
};

TEST_F(ScriptFilesTest, ConfinedToTheWritableDirectory) {
  // The order matters for `innerlink`: the symlink case reads through it before the next case
  // deletes it and checks that `inside.txt` survives. The JSON text is 11 characters, so the
  // appended newline makes 12. `a/../../escape.txt` steps into `a`, back out, and then one level
  // above the root. `root` and `.` both name the writable directory itself, which scripts may not
  // delete even though it is not outside.
  auto failures = RunCases(R"(
    cases = {
      {name = 'write, read, append, list and delete inside', run = function()
        Directory.CreateDirectory('saves/slot1')
        expect(Directory.Exists('saves/slot1'), true)
        File.WriteAllText('saves/slot1/game.json', '{"level":3}')
        expect(File.Exists('saves/slot1/game.json'), true)
        expect(File.ReadAllText('saves/slot1/game.json'), '{"level":3}')
        File.AppendAllText('saves/slot1/game.json', '\n')
        expect(#File.ReadAllText(Path.Combine(root, 'saves/slot1/game.json')), 12, 'absolute paths inside work too')
        local files = Directory.GetFiles('saves/slot1')
        expect(#files, 1) expect(files[1], 'game.json')
        expect(Directory.GetDirectories('saves')[1], 'slot1')
        expect(File.Delete('saves/slot1/game.json'), true)
        expect(File.Exists('saves/slot1/game.json'), false)
        expect(Directory.Delete('saves', true), true)
        expect(Directory.Exists('saves'), false)
      end},
      {name = 'outside paths are refused', run = function()
        expectRaise('File.ReadAllText', function() File.ReadAllText('a/../../escape.txt') end)
        for _, p in ipairs({'/etc/passwd', '../escape.txt', outside}) do
          expectRaise('outside', function() File.ReadAllText(p) end)
          expectRaise('outside', function() File.WriteAllText(p, 'x') end)
          expectRaise('outside', function() File.Delete(p) end)
        end
        expectRaise('outside', function() Directory.GetFiles('/') end)
        expectRaise('Directory.Delete', function() Directory.Delete(root, true) end)
        expectRaise('Directory.Delete', function() Directory.Delete('.', true) end)
      end},
      {name = 'symlinks that lead out are refused', run = function()
        expectRaise('outside', function() File.ReadAllText('linkfile') end)
        expectRaise('outside', function() File.WriteAllText('linkfile', 'overwrite') end)
        expectRaise('outside', function() File.ReadAllText('linkdir/key.txt') end)
        expectRaise('outside', function() Directory.GetFiles('linkdir') end)
        expectRaise('outside', function() File.WriteAllText('linkdir/new.txt', 'x') end)
        expect(File.ReadAllText('innerlink'), 'mine', 'a link that stays inside is fine')
      end},
      {name = 'deleting a link removes the link only', run = function()
        expect(File.Delete('innerlink'), true)
        expect(File.Exists('inside.txt'), true)
        expect(File.ReadAllText('inside.txt'), 'mine')
      end},
      {name = 'paths', run = function()
        expect(Path.GetFileName('a/b/c.txt'), 'c.txt')
        expect(Path.GetExtension('a/b/c.txt'), '.txt')
        expect(Path.GetFileNameWithoutExtension('c.tar.gz'), 'c.tar')
        expect(Path.GetDirectoryName('a/b/c.txt'), 'a/b')
        expect(Path.Combine('a', 'b'), 'a/b')
        expectRaise('outside', function() Path.GetFullPath('/etc') end)
      end},
      {name = 'stopwatch', run = function()
        local s = Stopwatch.StartNew()
        expect(s.IsRunning, true)
        s:Stop()
        local e = s.Elapsed
        expect(e >= 0, true)
        expect(s.Elapsed, e, 'stopped')
        s:Reset()
        expect(s.ElapsedMilliseconds, 0)
        expect(Stopwatch().IsRunning, false)
      end},
      {name = 'bad arguments', run = function()
        expectRaise('invalid arguments to File.ReadAllText!', function() File.ReadAllText() end)
        expectRaise('invalid arguments to File.WriteAllText!', function() File.WriteAllText('x', {}) end)
        expectRaise('File.ReadAllText', function() File.ReadAllText('') end)
        expectRaise('File.ReadAllText', function() File.ReadAllText('nul\0byte') end)
      end},
    }
  )");
  EXPECT_TRUE(failures.empty()) << Join(failures);
  // Read from C++ rather than through the script API: a write or delete that raised an error but
  // still touched the file would pass the Lua cases and be caught here.
  EXPECT_EQ(*engine::ReadFileText(outside.path() / "secret" / "key.txt"), "do not read");
}

}  // namespace
}  // namespace engine::test
