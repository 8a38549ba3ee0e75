// The example game (examples/game) as the boot tests use it: copied to a temp dir, optionally
// edited (a module added, a data list removed), packed with the built gorse binary, and the
// app's files (build.json, Resources, the system's fonts) laid beside it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/engine/Files.h"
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
  std::string cmd = fmt::format("'{}' pack '{}' '{}' > '{}' 2>&1", GORSE_EXE, (dir / "src").string(),
                                (dir / "run").string(), (dir / "pack.log").string());
  if (std::system(cmd.c_str()) != 0) {
    if (error) *error = "gorse pack failed: " + engine::ReadFileText(dir / "pack.log").value_or("");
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

}  // namespace gorse::test
