// The game text model: one merged table of texts by lower-cased key — the local table that
// ships with the app, then downloaded tables that add to and override it — and lookups with
// composite formatting that fall back to the key. At start it waits for the language model,
// loads the local table and hands over to the start-up scene. One instance for the run, kept
// across scene changes. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "boot/core/Singleton.h"
#include "platform/engine/Routine.h"
#include "text/CompositeFormat.h"

class GameTextModel : public SingletonInSceneDontDestroy<GameTextModel> {
 public:
  static constexpr std::string_view kSingletonName = "GameTextModel";
  // Integer preference: 1 shows keys instead of texts in test mode.
  inline static const std::string TEST_SHOW_TEXT_KEY = "TestShowTextKey";

  // Merges the built-in table "GameText/" + the language's text table name. A missing or bad
  // table is logged as an error; the texts stay as they were.
  void LoadLocalText();
  void LoadConfigs() { LoadLocalText(); }
  std::string GetCdnTextFileKey() const;
  // Reads the downloaded table under the CDN directory and merges it; callback(true) when it was
  // merged, callback(false) when there is none or it is not a text table (logged, nothing
  // merged). The callback runs exactly once, on a later frame or at once.
  void LoadCdnText(std::function<void(bool)> callback);
  // Merges one table text, whole or not at all: false (logged, nothing merged) when it is not a
  // JSON object of strings. An absent text does nothing and is true.
  bool LoadText(std::optional<std::string_view> table, std::string_view what = "text table");
  void Clear() { m_text.clear(); }
  // Lower-cased (not trimmed) key present?
  bool HasText(std::string_view key) const;
  // The display text: the normalized key when there is no text; with arguments, the text with
  // its items filled (a text whose items do not match the arguments is logged and returned as
  // it is).
  std::string GetText(std::string_view key, std::span<const text::FormatArg> arguments = {}) const;

  size_t count() const { return m_text.size(); }

  // What the model calls once the local table is in at start: the host connects it to the
  // application manager's restart into the start-up scene. Without one the hand-off is logged.
  static void SetStartupHandOff(std::function<void()> handOff);

  std::string TypeName() const override { return "GameTextModel"; }

 protected:
  void Awake() override;
  void Start() override;

 private:
  engine::Routine StartUp();

  std::unordered_map<std::string, std::string> m_text;
  bool m_started = false;
};
