/*
 * Makes the text system usable from scripts by registering the component types by name, then the
 * two enumerations, then the class bindings. The bindings keep no state and forward to the C++
 * objects. The conversion defined here turns a Lua table into the argument list that GetText
 * formats with. Its Convert specialization has to stand before RegisterTextExports, whose GetText
 * binding takes a FormatArgs.
 */
#include "text/TextExports.h"

#include <lua.hpp>

#include "platform/engine/ComponentTypes.h"
#include "platform/script/ClassBinding.h"
#include "platform/script/EnumBinding.h"
#include "text/GameTextModel.h"
#include "text/LocalizationComponent.h"
#include "text/LocalizationModel.h"

namespace text_exports {

// The arguments of GetText as scripts pass them: a table read as an array from 1 to its length
// (holes are nil), or nil for none.
struct FormatArgs {
  std::vector<text::FormatArg> values;
};

}  // namespace text_exports

namespace script {

template <>
struct Convert<text_exports::FormatArgs> {
  static constexpr bool kNoAlloc = false;
  static constexpr bool kOptional = true;
  // Arguments travel from scripts to C++ only; pushing them back gives nil.
  static void Push(lua_State* L, const text_exports::FormatArgs&) { lua_pushnil(L); }
  // A left-out argument passes as well as nil, and Get turns both into an empty list. Other values
  // that are not tables are refused.
  static bool Check(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || lua_istable(L, idx); }
  static text_exports::FormatArgs Get(lua_State* L, int idx) {
    text_exports::FormatArgs out;
    if (lua_isnoneornil(L, idx)) return out;
    // Made absolute because lua_rawgeti pushes onto the stack: an index of -1 would then mean the
    // pushed element instead of the table.
    idx = lua_absindex(L, idx);
    // A translation has a handful of items; a script handing a huge table gets its first ones.
    lua_Integer n = std::min<lua_Integer>(static_cast<lua_Integer>(lua_rawlen(L, idx)), 64);
    // A table of 100 values gives 64 arguments, the values at 1 to 64. The raw length and raw
    // reads bypass metamethods, so no script code runs during the conversion.
    out.values.reserve(static_cast<size_t>(n));
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, i);
      switch (lua_type(L, -1)) {
        // A hole still takes its place, so in a table of length 3 with nil at 2, the value at 3
        // remains the third argument.
        case LUA_TNIL: out.values.emplace_back(std::monostate{}); break;
        case LUA_TBOOLEAN: out.values.emplace_back(lua_toboolean(L, -1) != 0); break;
        case LUA_TNUMBER:
          // Lua's two number kinds stay apart: 3 arrives as int64_t and 3.0 as double.
          if (lua_isinteger(L, -1)) out.values.emplace_back(static_cast<int64_t>(lua_tointeger(L, -1)));
          else out.values.emplace_back(static_cast<double>(lua_tonumber(L, -1)));
          break;
        case LUA_TSTRING: {
          size_t len = 0;
          // The value is already a string, so lua_tolstring converts nothing in place. The copy
          // uses the length, which keeps embedded zeros, and outlives the pop below.
          const char* s = lua_tolstring(L, -1, &len);
          out.values.emplace_back(std::string(s, len));
          break;
        }
        // Tables, functions and userdata become their type name, such as "table", instead of
        // raising an error.
        default: out.values.emplace_back(std::string(luaL_typename(L, -1))); break;
      }
      // Takes the element off again, so the stack is level after each round.
      lua_pop(L, 1);
    }
    return out;
  }
  static std::string Name() { return "object[]"; }
};

}  // namespace script

void RegisterTextExports(script::Registry& r) {
  using text_exports::FormatArgs;
  engine::ComponentTypes::Register<GameTextModel>("GameTextModel");
  engine::ComponentTypes::Register<LocalizationModel>("LocalizationModel");
  engine::ComponentTypes::Register<LocalizationComponent>("LocalizationComponent");

  script::EnumBinding<Language> language("Language");
  // Scripts see the names that LanguageName gives, the same ones GetCurLanguageInString returns.
  for (Language l : kAllLanguages) language.Value(std::string(LanguageName(l)), l);
  r.Add(std::move(language));
  script::EnumBinding<TMPMaterialType> styles("TMPMaterialType");
  // The bound must equal the number of styles: TMPMaterialTypeName gives an empty name from 8 on,
  // and a smaller bound would hide styles from scripts.
  for (int i = 0; i < 8; ++i) styles.Value(std::string(TMPMaterialTypeName(static_cast<TMPMaterialType>(i))), static_cast<TMPMaterialType>(i));
  r.Add(std::move(styles));

  r.Add(script::ClassBinding<GameTextModel>("GameTextModel")
            .StaticProperty("Instance", [] { return GameTextModel::Instance.get(); })
            .Method("GetText", [](GameTextModel& m, std::string_view key, FormatArgs args) { return m.GetText(key, args.values); })
            .Method("HasText", [](GameTextModel& m, std::string_view key) { return m.HasText(key); })
            .Method("LoadText", [](GameTextModel& m, std::optional<std::string> table) {
              // The view refers to the string held by table, which lives until the call returns.
              // nil becomes nullopt, which is not the same as an empty text.
              return m.LoadText(table ? std::optional<std::string_view>(*table) : std::nullopt);
            })
            .Method("LoadLocalText", [](GameTextModel& m) { m.LoadLocalText(); })
            .Method("LoadConfigs", [](GameTextModel& m) { m.LoadConfigs(); })
            // The callback may be absent (nil or left out).
            .Method("LoadCdnText", [](GameTextModel& m, std::optional<std::function<void(bool)>> callback) {
              // An absent callback is handed on as an empty std::function.
              m.LoadCdnText(callback ? std::move(*callback) : nullptr);
            })
            .Method("GetCdnTextFileKey", [](GameTextModel& m) { return m.GetCdnTextFileKey(); })
            .Method("Clear", [](GameTextModel& m) { m.Clear(); }));

  // Isloaded, bold, font and meshProFont are bound with a getter alone. The two fonts can be null,
  // before loading ends or when the language has no entry.
  r.Add(script::ClassBinding<LocalizationModel>("LocalizationModel")
            .StaticProperty("Instance", [] { return LocalizationModel::Instance.get(); })
            .Static("GetDefaultLanguage", [] { return LocalizationModel::GetDefaultLanguage(); })
            .Static("FromString", [](std::string_view s) { return LocalizationModel::FromString(s); })
            .Method("GetCurLanguage", [](LocalizationModel& m) { return m.GetCurLanguage(); })
            .Method("GetCurLanguageInString", [](LocalizationModel& m) { return m.GetCurLanguageInString(); })
            .Method("GetLanguageOptions", [](LocalizationModel& m) { return m.GetLanguageOptions(); })
            .Method("ChangeLanguage", [](LocalizationModel& m, Language l) { m.ChangeLanguage(l); })
            .Method("ChangeLanguageWithString", [](LocalizationModel& m, std::string_view s) { m.ChangeLanguageWithString(s); })
            .Method("GetLanguageAbbreviation", [](LocalizationModel& m, std::string_view s) { return m.GetLanguageAbbreviation(s); })
            .Method("IsLanguageCJK", [](LocalizationModel& m) { return m.IsLanguageCJK(); })
            .Method("GetTextShortName", [](LocalizationModel& m) { return m.GetTextShortName(); })
            .Property("Isloaded", [](LocalizationModel& m) { return m.Isloaded(); })
            .Property("bold", [](LocalizationModel& m) { return m.bold(); })
            .Property("font", [](LocalizationModel& m) { return m.font(); })
            .Property("meshProFont", [](LocalizationModel& m) { return m.meshProFont(); }));

  // Start reads m_key and m_localizeFont once, so a script has to set them before the component
  // starts; m_useKilnBestFit is looked at again in Update.
  r.Add(script::ClassBinding<LocalizationComponent>("LocalizationComponent")
            .Field("m_key", &LocalizationComponent::m_key)
            .Field("m_localizeFont", &LocalizationComponent::m_localizeFont)
            .Field("m_useKilnBestFit", &LocalizationComponent::m_useKilnBestFit)
            .Property("m_tmpMaterialType", [](LocalizationComponent& c) { return c.m_tmpMaterialType; },
                      [](LocalizationComponent& c, TMPMaterialType t) {
                        // A number outside 0 to 7 has an empty name and is refused before the
                        // assignment, so the component keeps its previous style.
                        if (TMPMaterialTypeName(t).empty()) throw std::runtime_error("not a TMPMaterialType");
                        c.m_tmpMaterialType = t;
                      })
            .Property("m_bBestFit", [](LocalizationComponent& c) { return c.bestFit(); })
            .Method("BestFit", [](LocalizationComponent& c) { c.BestFit(); }));
}
