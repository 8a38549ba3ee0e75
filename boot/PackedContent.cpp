// The packed-content kind of `gorse run`.
#include "boot/PackedContent.h"

#include <filesystem>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "boot/ApplicationManager.h"
#include "boot/BootComponents.h"
#include "boot/Host.h"
#include "boot/InitializeManager.h"
#include "boot/core/Settings.h"
#include "boot/core/TextEscape.h"
#include "content/ContentAccess.h"
#include "platform/catalog/ContentSystem.h"
#include "platform/engine/BuiltinResources.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "text/GameTextModel.h"

namespace boot {
namespace {

namespace fs = std::filesystem;

int g_status = 0;
// Set by the boot chain (any start-up driver, the first scene's load); read by the host's frame
// hook, which ends the run. Main thread.
std::string g_stopped;

void Stop(std::string why) {
  if (!g_stopped.empty()) return;
  g_stopped = std::move(why);
  g_status = 1;
}

// What build.json may set: the build configuration, never a key or a password.
const std::set<std::string, std::less<>> kBuildKeys = {"CLIENT_VERSION", "IS_TEST_MODE", "IS_LOG_ENABLED", "FIRST_SCENE"};

// build.json's values become settings, unless the settings file or the command line set them.
bool ApplyBuildFile(const fs::path& file, std::string* error) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return true;
  std::string why;
  auto text = engine::ReadFileText(file, &why);
  if (!text) {
    *error = why;
    return false;
  }
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text->data(), text->size());
  if (doc.HasParseError() || !doc.IsObject()) {
    *error = fmt::format("{}: not a JSON object", file.string());
    return false;
  }
  for (const auto& m : doc.GetObject()) {
    std::string key(m.name.GetString(), m.name.GetStringLength());
    if (key == "firstScene") key = "FIRST_SCENE";
    if (!kBuildKeys.count(key)) {
      *error = fmt::format("{}: \"{}\" is not a build setting (allowed: CLIENT_VERSION, IS_TEST_MODE, IS_LOG_ENABLED, "
                           "firstScene)",
                           file.string(), EscapeControl(key));
      return false;
    }
    std::string value;
    if (m.value.IsString()) value.assign(m.value.GetString(), m.value.GetStringLength());
    else if (m.value.IsBool()) value = m.value.GetBool() ? "true" : "false";
    else {
      *error = fmt::format("{}: \"{}\" must be a text or true/false", file.string(), key);
      return false;
    }
    if (!Settings::Instance().Get(key)) Settings::Instance().Set(key, std::move(value));
  }
  return true;
}

bool Prepare(const fs::path& dir, std::string* error) {
  g_status = 0;
  if (!ApplyBuildFile(dir / "build.json", error)) return false;
  if (!Settings::Instance().Get("CONTENT_DIR")) Settings::Instance().Set("CONTENT_DIR", (dir / "content").string());
  std::error_code ec;
  if (fs::is_directory(dir / "Resources", ec)) engine::BuiltinResources::SetRoot(dir / "Resources");
  return true;
}

bool Start(Host& host, const fs::path&, std::string* error) {
  RegisterBootComponents(host);
  catalog::ContentSystem* cs = ContentAccess::Get();
  const std::string first = Settings::Instance().GetString("FIRST_SCENE", kDefaultFirstScene);
  if (cs == nullptr || !cs->Exists(first)) {
    *error = fmt::format("the first scene {} is not in the content", EscapeControl(first));
    return false;
  }
  // Headless there is no player to press retry: a start-up that cannot complete ends the run,
  // once its error has been logged, rather than leaving it waiting.
  g_stopped.clear();
  // The game-text model ends the first scene's work by restarting into the start-up scene.
  GameTextModel::SetStartupHandOff([] {
    if (ApplicationManager* app = ApplicationManager::Instance.get()) app->Restart();
    else Stop("the first scene holds no ApplicationManager to restart into the start-up scene");
  });
  InitializeManager::SetFailureListener([](const std::string& failure) { Stop(failure); });
  host.SetFrameHook([&host] {
    if (g_stopped.empty() || host.loop().quitRequested()) return;
    engine::Log::HostErrorf("{}: start-up stopped: {}", host.config().name, g_stopped);
    host.loop().RequestQuit();
  });
  auto op = cs->LoadScene(first, engine::LoadSceneMode::Single);
  op->OnCompleted([first](engine::AsyncOperation& done) {
    if (!done.error().empty()) Stop(fmt::format("the first scene {} did not load: {}", first, done.error()));
  });
  return true;
}

}  // namespace

ContentKind PackedContentKind() {
  return {
      .name = "packed",
      .expects = "content/catalog.json (gorse pack output)",
      .detects =
          [](const fs::path& dir) {
            std::error_code ec;
            return fs::is_regular_file(dir / "content" / "catalog.json", ec);
          },
      .prepare = &Prepare,
      .start = &Start,
  };
}

int PackedContentStatus() { return g_status; }

}  // namespace boot
