// Atomic writes never replace what is not a regular file, and the temporaries of writers that
// died are recognised and removed while those of live writers stay.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/engine/Files.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Tests atomic file writes against what already sits at the target path, and the clean-up of
// temporaries whose names carry the writer's process id. The first test expects a refusal naming
// the kind of target, then checks that the targets are unchanged and that ordinary files are still
// created and replaced. The second forks a child just to get the id of a process that has ended.
TEST(Files, AtomicWritesRefuseTargetsThatAreNotRegularFiles) {
  gorse::test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir / "sub");
  struct Case {
    fs::path target;
    const char* kind;
  };
  for (const Case& c : {Case{"/dev/null", "a device"}, Case{dir / "fifo", "a FIFO"}, Case{dir / "sub", "a directory"}}) {
    std::string error;
    EXPECT_FALSE(engine::WriteFileAtomic(c.target, std::string_view("data"), &error)) << c.target;
    EXPECT_THAT(error, testing::HasSubstr(std::string("it is ") + c.kind + ", not a regular file"));
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
  EXPECT_TRUE(engine::WriteFileAtomic(dir / "new", std::string_view("1")));
  EXPECT_TRUE(engine::WriteFileAtomic(dir / "new", std::string_view("2")));
  EXPECT_EQ(*engine::ReadFileText(dir / "new"), "2");
}

TEST(Files, StaleTemporariesOfDeadWritersAreRemoved) {
  gorse::test::TempDir dir;
  const fs::path target = dir / "big.bin";
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  // Reaping matters: until it is waited for, an exited child remains as a zombie and its process
  // id still exists.
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string deadTemp = "big.bin.tmp-" + std::to_string(dead) + "-3";
  const std::string liveTemp = "big.bin.tmp-" + std::to_string(::getppid()) + "-0";
  const std::string ownTemp = "big.bin.tmp-" + std::to_string(::getpid()) + "-9";
  // Only deadTemp may go. The others have a running owner, no process id, a non-numeric last part,
  // or a different base name.
  for (const std::string& name : {deadTemp, liveTemp, ownTemp, std::string("big.bin.tmp-notes"),
                                  std::string("big.bin.tmp-") + std::to_string(dead) + "-x", std::string("other.tmp-1-1")})
    ASSERT_TRUE(engine::WriteFileAtomic(dir / name, std::string_view("x")));
  engine::RemoveStaleTemporaries(target);
  EXPECT_FALSE(fs::exists(dir / deadTemp));
  for (const std::string& kept : {liveTemp, ownTemp, std::string("big.bin.tmp-notes"),
                                  std::string("big.bin.tmp-") + std::to_string(dead) + "-x", std::string("other.tmp-1-1")})
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
}

}  // namespace
