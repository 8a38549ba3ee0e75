// The language configuration: the design-time data asset that lists, per offered language, its
// fonts, text-mesh materials by style, text table name, title logo and bold flag, in the order
// languages are offered. Its JSON form is in text/README.md. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/core/Language.h"
#include "content/AddressableLoader.h"
#include "content/ResConfig.h"
#include "platform/engine/Font.h"
#include "platform/engine/TextAssets.h"

enum class TMPMaterialType : int32_t {
  Default = 0,
  OutlineWhite = 1,
  YellowArtText = 2,
  Shadow = 3,
  OutlineBlue = 4,
  OutlineSmallActivityWindow = 5,
  OutlineGreen = 6,
  OutlineBrown = 7,
};

std::string_view TMPMaterialTypeName(TMPMaterialType type);
std::optional<TMPMaterialType> TMPMaterialTypeFromName(std::string_view name);

struct TMPMaterialConfig {
  TMPMaterialType type = TMPMaterialType::Default;
  std::shared_ptr<const engine::MaterialRef> material;
};

class LocalizationConfig {
 public:
  struct Config {
    Language language = Language::EN_US;
    std::string abbreviation;
    // Content keys of the font files ("resource:" + path for a built-in resource); the fonts
    // themselves are filled in by the language model once loaded (null until then, or when
    // the file could not be loaded).
    std::string fontKey;
    std::shared_ptr<engine::Font> font;
    std::string meshProFontKey;
    std::shared_ptr<engine::TextMeshFont> meshProFont;
    std::vector<TMPMaterialConfig> tmpMaterials;
    std::string textShortName;
    ResConfig titleLogo;
    bool bold = false;
  };

  std::vector<Config> m_config;

  // The first entry of that language, or null.
  Config* GetConfig(Language language);
  const Config* GetConfig(Language language) const;
  std::vector<Language> GetLanguages() const;
  // Authoring-time operations; nothing happens at run time.
  void AddLanguageConfig(Language) {}
  void UseNewConfig(const LocalizationConfig&) {}

  // The JSON form; nullopt with *error naming what is wrong. An entry of a language the game
  // does not know is skipped with a warning (newer content on an older app).
  static std::optional<LocalizationConfig> Parse(std::string_view json, std::string_view what, std::string* error);
};

template <>
struct AssetFrom<LocalizationConfig> {
  static std::shared_ptr<LocalizationConfig> Make(const catalog::AssetPtr& asset);
};

template <>
struct AssetFrom<engine::Font> {
  static std::shared_ptr<engine::Font> Make(const catalog::AssetPtr& asset);
};
