// The example game (examples/game) as the boot tests use it: copied to a temp dir, optionally
// edited (a module added, a data list removed), packed with the built gorse binary, and the
// app's files (build.json, Resources, the system's fonts) laid beside it; the fixture of the
// tests that boot it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/engine/Files.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

#ifndef GORSE_EXE
#error "GORSE_EXE must name the gorse executable"
#endif
#ifndef GORSE_SOURCE_DIR
#error "GORSE_SOURCE_DIR must name the source tree"
#endif

namespace gorse::test {

namespace fs = std::filesystem;

// Builds the example into dir/run; edit sees the source copy before packing. Empty on failure
// (the reason in *error).
inline fs::path BuildExample(const fs::path& dir, const std::function<void(const fs::path& src)>& edit = {},
                             std::string* error = nullptr) {
  const fs::path game = fs::path(GORSE_SOURCE_DIR) / "examples" / "game";
  std::error_code ec;
  fs::copy(game / "content", dir / "src", fs::copy_options::recursive, ec);
  if (ec) {
    if (error) *error = "copy: " + ec.message();
    return {};
  }
  if (edit) edit(dir / "src");
  const ProcessResult pack = RunProcess(GORSE_EXE, {"pack", (dir / "src").string(), (dir / "run").string()});
  if (pack.exitCode != 0) {
    if (error) *error = "gorse pack failed: " + pack.output;
    return {};
  }
  fs::copy(game / "app", dir / "run", fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    if (error) *error = "copy app: " + ec.message();
    return {};
  }
  // The fonts of the language configuration, from the system (make deps installs them).
  fs::create_directories(dir / "run" / "Resources" / "Fonts", ec);
  for (const char* font : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"})
    if (fs::exists(font, ec)) fs::copy(font, dir / "run" / "Resources" / "Fonts", ec);
  return dir / "run";
}

// The scene the start-up chain begins in when a test skips the first scene.
inline constexpr const char* kInitScene = "Assets/Scenes/Init.scene";

// A test on the example game in a temp dir of its own: Pack() builds it into `run` (edited first
// when edit is given); a failed pack fails the test (wrap the call in ASSERT_NO_FATAL_FAILURE).
class ExampleGame : public testing::Test {
 protected:
  void Pack(const std::function<void(const fs::path& src)>& edit = {}) {
    std::string error;
    run = BuildExample(dir.path(), edit, &error);
    ASSERT_FALSE(run.empty()) << error;
  }
  TempDir dir;
  fs::path run;
};

}  // namespace gorse::test
