// The example game (examples/game) as the boot tests use it: copied to a temp dir, optionally
// edited (a module added, a data list removed), packed with the built gorse binary, and the
// app's files (build.json, Resources) laid beside it; and a fixed-step host that boots it in
// process. Settings, built-in resources and the loader's counters are put back afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "boot/ContentKinds.h"
#include "boot/core/ProjectConfig.h"
#include "boot/core/Settings.h"
#include "content/AddressableLoader.h"
#include "platform/engine/BuiltinResources.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "tests/support/TempDir.h"
#include "tests/support/host/HostFixture.h"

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
  return dir / "run";
}

// A host that boots packed content in process: the packed kind's preparation (settings of
// build.json, CONTENT_DIR, Resources) before the host starts, then its start.
class BootedContent {
 public:
  explicit BootedContent(const fs::path& run, const std::string& firstScene = {}) {
    AddressableLoader::ResetForTests();
    std::string error;
    if (!firstScene.empty()) Settings::Instance().Set("FIRST_SCENE", firstScene);
    if (!boot::PrepareContent(run, &error)) throw std::runtime_error("prepare: " + error);
    m_fixture = std::make_unique<HostFixture>();
    if (!boot::StartContent(m_fixture->host(), run, &error)) throw std::runtime_error("start: " + error);
  }
  ~BootedContent() {
    m_fixture.reset();
    Settings::Instance().Clear();
    ProjectConfig::CLIENT_VERSION = "0.1.0";
    ProjectConfig::IS_TEST_MODE = false;
    ProjectConfig::IS_LOG_ENABLED = false;
    engine::BuiltinResources::SetRoot({});
    AddressableLoader::ResetForTests();
    engine::Log::SetEnabled(true);
  }
  HostFixture& fixture() { return *m_fixture; }
  int64_t Frames(int64_t n) { return m_fixture->Frames(n); }

  // Index of the first line at or after `from` that contains fragment; npos when none.
  size_t Find(std::string_view fragment, size_t from = 0) const {
    auto lines = m_fixture->texts();
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(fragment) != std::string::npos) return i;
    return std::string::npos;
  }
  size_t Count(std::string_view fragment) const {
    size_t n = 0;
    for (const auto& line : m_fixture->texts())
      if (line.find(fragment) != std::string::npos) ++n;
    return n;
  }
  std::string Log() const {
    std::string out;
    for (const auto& line : m_fixture->texts()) out += line + "\n";
    return out;
  }

 private:
  std::unique_ptr<HostFixture> m_fixture;
};

}  // namespace gorse::test
