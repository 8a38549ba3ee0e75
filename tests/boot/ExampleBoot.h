// A fixed-step host that boots packed content in process: the packed kind's preparation
// (settings of build.json, CONTENT_DIR, Resources) before the host starts, then its start.
// Settings, build configuration, built-in resources and the loader's counters are put back
// afterwards.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "boot/ContentKinds.h"
#include "boot/core/ProjectConfig.h"
#include "boot/core/Settings.h"
#include "content/AddressableLoader.h"
#include "platform/engine/BuiltinResources.h"
#include "platform/engine/Log.h"
#include "tests/support/host/HostFixture.h"

namespace gorse::test {

namespace fs = std::filesystem;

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
