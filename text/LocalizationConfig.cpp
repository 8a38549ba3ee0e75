/*
 * Turns the language configuration's JSON into LocalizationConfig entries, and adapts loaded
 * assets into that configuration or into fonts. Apart from entries of unknown languages, which are
 * skipped, parsing is all or nothing: one malformed entry rejects the whole document, and the
 * message gives its number counted from 1. Parsing stores only content keys and material names;
 * font files are loaded later through those keys. The two Make functions report failure by
 * throwing std::runtime_error, as they have no error parameter.
 */
#include "text/LocalizationConfig.h"

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "platform/engine/JsonParse.h"
#include "platform/engine/Log.h"

namespace {

// Indexed by the enumeration's value, so the order must match TMPMaterialType. A new style also
// needs the count 8 raised in TMPMaterialTypeName, Parse and the script exports.
constexpr std::string_view kTypeNames[] = {"Default",     "OutlineWhite", "YellowArtText", "Shadow", "OutlineBlue",
                                           "OutlineSmallActivityWindow", "OutlineGreen", "OutlineBrown"};

using Value = rapidjson::Value;

// A member that is absent gives the default; one of the wrong type is an error.
bool Text(const Value& o, const char* key, std::string& out) {
  // A JSON null counts as absent and leaves out untouched, so the caller's default stands. The
  // length is passed along so that a text with an embedded zero is kept whole.
  auto it = o.FindMember(key);
  if (it == o.MemberEnd() || it->value.IsNull()) return true;
  if (!it->value.IsString()) return false;
  out.assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

// Enumerations are written as their names or their numbers.
template <typename E, typename FromName>
std::optional<E> Enum(const Value& v, int count, FromName fromName) {
  if (v.IsString()) return fromName(std::string_view(v.GetString(), v.GetStringLength()));
  // The range is checked before the cast: with a count of 8, the numbers 0 to 7 pass, while 8 and
  // -1 give nullopt.
  if (v.IsInt() && v.GetInt() >= 0 && v.GetInt() < count) return static_cast<E>(v.GetInt());
  return std::nullopt;
}

}  // namespace

std::string_view TMPMaterialTypeName(TMPMaterialType type) {
  auto i = static_cast<int32_t>(type);
  return i >= 0 && i < 8 ? kTypeNames[i] : std::string_view{};
}

std::optional<TMPMaterialType> TMPMaterialTypeFromName(std::string_view name) {
  for (size_t i = 0; i < std::size(kTypeNames); ++i)
    if (kTypeNames[i] == name) return static_cast<TMPMaterialType>(i);
  return std::nullopt;
}

LocalizationConfig::Config* LocalizationConfig::GetConfig(Language language) {
  for (Config& c : m_config)
    if (c.language == language) return &c;
  return nullptr;
}

const LocalizationConfig::Config* LocalizationConfig::GetConfig(Language language) const {
  // The overload called here only reads, and its result goes back out as const.
  return const_cast<LocalizationConfig*>(this)->GetConfig(language);
}

std::vector<Language> LocalizationConfig::GetLanguages() const {
  std::vector<Language> out;
  out.reserve(m_config.size());
  for (const Config& c : m_config) out.push_back(c.language);
  return out;
}

std::optional<LocalizationConfig> LocalizationConfig::Parse(std::string_view json, std::string_view what, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<LocalizationConfig> {
    if (error) *error = fmt::format("{}: {}", what, why);
    return std::nullopt;
  };
  rapidjson::Document doc;
  std::string why;
  if (!engine::ParseJson(json, doc, what, &why)) {
    // The parser was given the document's name itself, so its message is passed on without the
    // prefix that fail adds.
    if (error) *error = why;
    return std::nullopt;
  }
  if (!doc.IsObject()) return fail("the language configuration must be a JSON object");
  LocalizationConfig config;
  auto entries = doc.FindMember("m_config");
  // A document without m_config is valid and gives an empty configuration, for which the language
  // model settles on EN_US.
  if (entries == doc.MemberEnd()) return config;
  if (!entries->value.IsArray()) return fail("m_config must be an array");
  size_t n = 0;
  for (const Value& e : entries->value.GetArray()) {
    ++n;
    if (!e.IsObject()) return fail(fmt::format("entry {} is not an object", n));
    Config c;
    auto lang = e.FindMember("language");
    if (lang == e.MemberEnd()) return fail(fmt::format("entry {} has no language", n));
    auto language = Enum<Language>(lang->value, 11, LanguageFromName);
    if (!language) {
      // The skip comes before the other members are read, so a malformed font or bold in such an
      // entry does not fail the document. The entry is still counted in n, which keeps later
      // messages in step with positions in the file.
      engine::Log::Warningf("{}: entry {} names a language this app does not know; skipped", what, n);
      continue;
    }
    c.language = *language;
    std::string materialName;
    if (!Text(e, "abbreviation", c.abbreviation) || !Text(e, "font", c.fontKey) ||
        !Text(e, "textShortName", c.textShortName))
      return fail(fmt::format("entry {}: abbreviation, font and textShortName must be texts", n));
    if (auto b = e.FindMember("bold"); b != e.MemberEnd()) {
      // Unlike the text members, a null here is an error, because it is not a boolean.
      if (!b->value.IsBool()) return fail(fmt::format("entry {}: bold must be true or false", n));
      c.bold = b->value.GetBool();
    }
    if (auto m = e.FindMember("meshProFont"); m != e.MemberEnd() && !m->value.IsNull()) {
      if (!m->value.IsObject()) return fail(fmt::format("entry {}: meshProFont must be an object", n));
      auto font = std::make_shared<engine::TextMeshFont>();
      std::string material;
      if (!Text(m->value, "name", font->name) || !Text(m->value, "font", c.meshProFontKey) ||
          !Text(m->value, "material", material))
        return fail(fmt::format("entry {}: meshProFont's name, font and material must be texts", n));
      if (!material.empty()) font->material = std::make_shared<engine::MaterialRef>(engine::MaterialRef{material, "", ""});
      c.meshProFont = std::move(font);
    }
    if (auto list = e.FindMember("tmpMaterials"); list != e.MemberEnd() && !list->value.IsNull()) {
      if (!list->value.IsArray()) return fail(fmt::format("entry {}: tmpMaterials must be an array", n));
      for (const Value& m : list->value.GetArray()) {
        if (!m.IsObject()) return fail(fmt::format("entry {}: a tmpMaterials element is not an object", n));
        auto type = m.FindMember("type");
        // An element without a type stands for Default; an unknown name or number leaves t empty
        // and rejects the document.
        std::optional<TMPMaterialType> t =
            type == m.MemberEnd() ? std::optional(TMPMaterialType::Default)
                                  : Enum<TMPMaterialType>(type->value, 8, TMPMaterialTypeFromName);
        std::string material;
        if (!t || !Text(m, "material", material))
          return fail(fmt::format("entry {}: a tmpMaterials element needs a known type and a material name", n));
        TMPMaterialConfig mc;
        mc.type = *t;
        // Without a name the element is kept with a null material, which GetTMPMaterial returns
        // just as it does for a missing style.
        if (!material.empty()) mc.material = std::make_shared<engine::MaterialRef>(engine::MaterialRef{material, "", ""});
        c.tmpMaterials.push_back(std::move(mc));
      }
    }
    if (auto logo = e.FindMember("titleLogo"); logo != e.MemberEnd() && !logo->value.IsNull()) {
      if (!logo->value.IsObject() || !Text(logo->value, "shortName", c.titleLogo.shortName) ||
          !Text(logo->value, "fileKey", c.titleLogo.fileKey) ||
          !Text(logo->value, "assetReference", c.titleLogo.assetReference.guid))
        return fail(fmt::format("entry {}: titleLogo must be an object of texts", n));
    }
    config.m_config.push_back(std::move(c));
  }
  return config;
}

std::shared_ptr<LocalizationConfig> AssetFrom<LocalizationConfig>::Make(const catalog::AssetPtr& asset) {
  std::string error;
  auto config = LocalizationConfig::Parse(asset->text(), asset->key, &error);
  if (!config) throw std::runtime_error(error);
  return std::make_shared<LocalizationConfig>(std::move(*config));
}

std::shared_ptr<engine::Font> AssetFrom<engine::Font>::Make(const catalog::AssetPtr& asset) {
  std::string error;
  // The asset is shared, so its bytes are copied into a buffer that can be moved into the font.
  std::vector<uint8_t> bytes(asset->bytes.size());
  std::memcpy(bytes.data(), asset->bytes.data(), bytes.size());
  std::string name = asset->key;
  if (size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  // Leaves the last path part without its extension: "Fonts/a.b.ttf" becomes "a.b". A dot at
  // position 0 is kept, so ".ttf" does not end up as an empty name.
  if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  auto font = engine::Font::FromMemory(name, std::move(bytes), 0, &error);
  if (!font) throw std::runtime_error(fmt::format("{}: {}", asset->key, error));
  return font;
}
