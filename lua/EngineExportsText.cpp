// Text-mesh texts and their fonts for scripts: text, size, style flags, spacings, wrapping,
// alignment, font and material names, and what the layout measured.
#include <cmath>
#include <stdexcept>

#include "lua/EngineExports.h"
#include "platform/engine/TextMesh.h"

namespace lua::engine_exports {

namespace {

using engine::TextMeshText;

}  // namespace

// Each accessor is a lambda without captures that gets the bound object by reference, so nothing
// is stored here between calls. Numbers arrive from scripts as double and go through CheckedFloat
// or CheckedInt before an engine setter sees them; strings and booleans are passed straight on.
void RegisterTextRows(script::Registry& r) {
  // These are the flags that TextMeshText.fontStyle works with. FontStyle, without the final s, is
  // a separate enum registered with the UI rows for the plain Text class, so the two must not be
  // mixed.
  r.Add(script::EnumBinding<engine::FontStyles>("FontStyles")
            .Value("Normal", engine::FontStyles::Normal).Value("Bold", engine::FontStyles::Bold)
            .Value("Italic", engine::FontStyles::Italic).Value("Underline", engine::FontStyles::Underline)
            .Value("LowerCase", engine::FontStyles::LowerCase).Value("UpperCase", engine::FontStyles::UpperCase)
            .Value("SmallCaps", engine::FontStyles::SmallCaps).Value("Strikethrough", engine::FontStyles::Strikethrough));
  // The rows have getters and no setters. A font without a material reads materialName as an empty
  // string instead of following a null pointer.
  r.Add(script::ClassBinding<engine::TextMeshFont>("TextMeshFont")
            .Property("name", [](engine::TextMeshFont& f) { return f.name; })
            .Property("font", [](engine::TextMeshFont& f) { return f.font; })
            .Property("materialName", [](engine::TextMeshFont& f) { return f.material ? f.material->name : std::string(); }));
  // Assigning text and calling SetText end in the same engine call, so a change to one has to be
  // made to the other. Preferred sizes, counts and bounds are given a getter alone.
  r.Add(script::ClassBinding<TextMeshText>("TextMeshText")
            .Base<engine::Graphic>()
            .Property("text", [](TextMeshText& t) { return t.text(); }, [](TextMeshText& t, std::string_view s) { t.SetText(s); })
            .Method("SetText", [](TextMeshText& t, std::string_view s) { t.SetText(s); })
            .Property("font", [](TextMeshText& t) { return t.font(); },
                      [](TextMeshText& t, std::shared_ptr<engine::TextMeshFont> f) { t.SetFont(std::move(f)); })
            .Property("fontSize", [](TextMeshText& t) { return t.fontSize(); },
                      [](TextMeshText& t, double v) { t.SetFontSize(CheckedFloat(v, "TextMeshText.fontSize")); })
            // Style flags combine: FontStyles.Bold + FontStyles.UpperCase.
            .Property("fontStyle", [](TextMeshText& t) { return static_cast<int>(t.fontStyle()); },
                      [](TextMeshText& t, double v) {
                        // The value is a number on both sides, because a sum of flags need not
                        // equal one of the named FontStyles values; the getter casts to int for
                        // the same reason. The accepted range runs from 0 to kAllFontStyles, so a
                        // new flag has to be covered by that constant too.
                        t.SetFontStyle(static_cast<engine::FontStyles>(CheckedInt(v, 0, engine::kAllFontStyles, "TextMeshText.fontStyle")));
                      })
            .Property("characterSpacing", [](TextMeshText& t) { return t.characterSpacing(); },
                      [](TextMeshText& t, double v) { t.SetCharacterSpacing(CheckedFloat(v, "TextMeshText.characterSpacing")); })
            .Property("wordSpacing", [](TextMeshText& t) { return t.wordSpacing(); },
                      [](TextMeshText& t, double v) { t.SetWordSpacing(CheckedFloat(v, "TextMeshText.wordSpacing")); })
            .Property("lineSpacing", [](TextMeshText& t) { return t.lineSpacing(); },
                      [](TextMeshText& t, double v) { t.SetLineSpacing(CheckedFloat(v, "TextMeshText.lineSpacing")); })
            .Property("enableWordWrapping", [](TextMeshText& t) { return t.enableWordWrapping(); },
                      [](TextMeshText& t, bool w) { t.SetEnableWordWrapping(w); })
            .Property("alignment", [](TextMeshText& t) { return t.alignment(); },
                      [](TextMeshText& t, engine::TextAnchor a) {
                        // Called for its check alone; the result is dropped. The bounds 0 to 8
                        // allow nine values, as many as the TextAnchor names that the UI rows
                        // register. The check stands before SetAlignment so that a refused value
                        // leaves the old alignment in place.
                        CheckedInt(static_cast<double>(static_cast<int>(a)), 0, 8, "TextMeshText.alignment");
                        t.SetAlignment(a);
                      })
            .Property("richText", [](TextMeshText& t) { return t.richText(); }, [](TextMeshText& t, bool v) { t.SetRichText(v); })
            .Property("materialName", [](TextMeshText& t) {
              // Held in a local so that the null test and the read of the name use the same
              // pointer.
              auto m = t.sharedMaterial();
              return m ? m->name : std::string();
            })
            .Property("spriteAssetName", [](TextMeshText& t) { return t.spriteAsset() ? t.spriteAsset()->name : std::string(); })
            .Property("preferredWidth", [](TextMeshText& t) { return t.preferredWidth(); })
            .Property("preferredHeight", [](TextMeshText& t) { return t.preferredHeight(); })
            .Property("characterCount", [](TextMeshText& t) { return t.characterCount(); })
            .Property("lineCount", [](TextMeshText& t) { return t.lineCount(); })
            .Property("boundsMin", [](TextMeshText& t) { return t.bounds().min; })
            .Property("boundsMax", [](TextMeshText& t) { return t.bounds().max; })
            .Method("ForceMeshUpdate", [](TextMeshText& t) { t.ForceMeshUpdate(); }));
  // Adds no rows of its own: what it offers scripts comes through the TextMeshText base, and a row
  // meant for both this class and TextMeshWorld belongs there.
  r.Add(script::ClassBinding<engine::TextMeshUI>("TextMeshUI").Base<TextMeshText>());
  r.Add(script::ClassBinding<engine::TextMeshWorld>("TextMeshWorld").Base<TextMeshText>());
}

}  // namespace lua::engine_exports
