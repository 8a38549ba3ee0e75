/*
 * Keeps the game's texts in one map by lower-case key and answers lookups from it. Start runs a
 * routine that waits for the localization model, loads the local table for its language and then
 * calls the start-up hand-off. LoadCdnText can later merge a downloaded table through the same
 * LoadText, where new values replace old ones under equal keys.
 */
#include "text/GameTextModel.h"

#include <utility>
#include <vector>

#include "boot/core/PathHelper.h"
#include "boot/core/ProjectConfig.h"
#include "content/CDNLoader.h"
#include "platform/engine/BuiltinResources.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/Routines.h"
#include "text/LocalizationModel.h"
#include "text/TextTable.h"

namespace {

// Created on first use and never destroyed, so it does not depend on the order of static
// construction or destruction.
std::function<void()>& HandOff() {
  static auto* handOff = new std::function<void()>();
  return *handOff;
}

}  // namespace

void GameTextModel::SetStartupHandOff(std::function<void()> handOff) { HandOff() = std::move(handOff); }

void GameTextModel::Awake() { SingletonInSceneDontDestroy<GameTextModel>::Awake(); }

void GameTextModel::Start() {
  // A second instance that is not the registered one does nothing, and the routine starts only
  // once.
  if (Instance.get() != this || m_started) return;
  m_started = true;
  engine().routines().Start(StartUp(), this);
}

engine::Routine GameTextModel::StartUp() {
  co_await engine::WaitUntil([] {
    // Looked up afresh at each check, because the localization model may not exist yet when the
    // wait begins.
    LocalizationModel* model = LocalizationModel::Instance.get();
    return model != nullptr && model->Isloaded();
  });
  LoadLocalText();
  // The hand-off runs even if the local table failed to load; LoadLocalText only logs that.
  if (HandOff()) {
    HandOff()();
  } else {
    engine::Log::Error("GameTextModel: nothing to hand over to after the local text loaded (no start-up hand-off set)");
  }
}

void GameTextModel::LoadLocalText() {
  LocalizationModel* model = LocalizationModel::Instance.get();
  std::string name = model ? model->GetTextShortName() : std::string();
  if (name.empty()) {
    engine::Log::Errorf("GameTextModel: no text table for {}: the language has no configuration entry",
                        model ? model->GetCurLanguageInString() : "the current language");
    return;
  }
  std::string path = "GameText/" + name;
  std::string error;
  auto table = engine::BuiltinResources::LoadText(path, &error);
  if (!table) {
    engine::Log::Errorf("GameTextModel: local text table missing: {}", error);
    return;
  }
  LoadText(*table, path);
}

std::string GameTextModel::GetCdnTextFileKey() const {
  LocalizationModel* model = LocalizationModel::Instance.get();
  return "GameText/" + (model ? model->GetTextShortName() : std::string()) + ".json";
}

void GameTextModel::LoadCdnText(std::function<void(bool)> callback) {
  // The key is fixed before the download, so a language change meanwhile does not alter which file
  // is fetched or named in the logs.
  std::string key = GetCdnTextFileKey();
  engine::Ref<GameTextModel> self(this);
  // Exceptions derived from std::exception are logged here, so they do not pass from the callback
  // into the loader.
  auto report = [callback](bool ok) {
    if (!callback) return;
    try {
      callback(ok);
    } catch (const std::exception& e) {
      engine::Log::Errorf("GameTextModel.LoadCdnText: the callback raised: {}", e.what());
    }
  };
  CDNLoader::LoadText(PathHelper::GetCdnPath() + key, [self, key, report](std::optional<std::string> text) {
    // A failed download must be caught here, since LoadText takes a missing table as success.
    if (!text) return report(false);
    if (!self) {
      engine::Log::Warningf("GameTextModel: downloaded table {} arrived after the model was gone", key);
      return report(false);
    }
    report(self->LoadText(*text, key));
  });
}

bool GameTextModel::LoadText(std::optional<std::string_view> table, std::string_view what) {
  if (!table) return true;
  std::vector<std::pair<std::string, std::string>> members;
  std::string error;
  // Parsing fills a separate list first, so a table that fails to parse leaves m_text unchanged.
  if (!text::ParseTextTable(*table, what, members, &error)) {
    engine::Log::Errorf("GameTextModel: text table not merged: {}", error);
    return false;
  }
  m_text.reserve(m_text.size() + members.size());
  for (auto& [key, value] : members) {
    text::LowerKeyInPlace(key);
    m_text.insert_or_assign(std::move(key), std::move(value));
  }
  return true;
}

// Keys are lower-cased but not trimmed as in GetText, and an entry with an empty text still
// counts.
bool GameTextModel::HasText(std::string_view key) const { return m_text.count(text::LowerKey(key)) != 0; }

std::string GameTextModel::GetText(std::string_view key, std::span<const text::FormatArg> arguments) const {
  if (ProjectConfig::IS_TEST_MODE && engine::PlayerPrefs::GetInt(TEST_SHOW_TEXT_KEY) == 1) return std::string(key);
  std::string normalized(text::TrimBlanks(text::LowerKey(key)));
  auto it = m_text.find(normalized);
  // A missing or empty text shows as its lower-cased, trimmed key.
  if (it == m_text.end() || it->second.empty()) return normalized;
  // Without arguments the text skips the formatter, so doubled braces stay doubled.
  if (arguments.empty()) return it->second;
  std::string out;
  std::string error;
  if (!text::FormatComposite(it->second, arguments, out, &error)) {
    engine::Log::Warningf("GameTextModel: text \"{}\" does not match its {} argument(s): {}", normalized,
                          arguments.size(), error);
    return it->second;
  }
  return out;
}
