// UI widgets, layout and input for scripts: images, texts, buttons, toggles and groups,
// sliders, drop-downs, input fields, scroll views and the recycling list, layout groups and
// fitters, and the frame's keys, text and touches.
#include <cmath>
#include <functional>
#include <stdexcept>

#include <fmt/format.h>

#include "lua/EngineExports.h"
#include "platform/engine/Button.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/ui/Graphics.h"
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/Layout.h"
#include "platform/engine/ui/ScrollRect.h"
#include "platform/engine/ui/Selectables.h"

namespace lua::engine_exports {

namespace {

using namespace engine;

// Lets a callback of any signature through if it holds something and throws if it is empty. Being
// a template, it serves listeners that take a bool, a number, a string, a vector or nothing. The
// error comes at the line that registers the listener, not when the event fires.
template <class F>
F Required(F fn, [[maybe_unused]] const char* member) {
  if (!fn) throw std::runtime_error(std::string("expected a function"));
  return fn;
}

// Checks an enum that came from a script and returns it unchanged, so a setter can check and
// assign in one expression. The count is the number of values, which must start at 0 and have no
// gaps: with ImageType and a count of 4, the values 0 to 3 are allowed.
template <class E>
E CheckedEnum(E e, int count, [[maybe_unused]] const char* member) {
  // The value goes through int to double because CheckedInt takes its number as a double, the form
  // in which script numbers arrive. The upper bound is count - 1, as the values start at 0.
  CheckedInt(static_cast<double>(static_cast<int>(e)), 0, count - 1, member);
  return e;
}

// Finds the input state of the engine that is current at the moment of the call, so no reference
// is kept from one script call to the next. Without an engine it throws and does not report keys
// as up.
InputState& CurrentInput() {
  Engine* e = Engine::Current();
  if (e == nullptr) throw std::runtime_error("no engine is running");
  return e->input();
}

// The number of names in an enum is repeated as a literal wherever a setter calls CheckedEnum.
// Adding a value here without raising that literal leaves the new name visible to scripts but
// refused by the setter.
void RegisterEnums(script::Registry& r) {
  r.Add(script::EnumBinding<ImageType>("ImageType")
            .Value("Simple", ImageType::Simple).Value("Sliced", ImageType::Sliced)
            .Value("Tiled", ImageType::Tiled).Value("Filled", ImageType::Filled));
  // Nine values, shared by Text.alignment and the childAlignment of the layout groups, which pass
  // a count of 9, and by TextMeshText.alignment, which checks 0 to 8.
  r.Add(script::EnumBinding<TextAnchor>("TextAnchor")
            .Value("UpperLeft", TextAnchor::UpperLeft).Value("UpperCenter", TextAnchor::UpperCenter)
            .Value("UpperRight", TextAnchor::UpperRight).Value("MiddleLeft", TextAnchor::MiddleLeft)
            .Value("MiddleCenter", TextAnchor::MiddleCenter).Value("MiddleRight", TextAnchor::MiddleRight)
            .Value("LowerLeft", TextAnchor::LowerLeft).Value("LowerCenter", TextAnchor::LowerCenter)
            .Value("LowerRight", TextAnchor::LowerRight));
  // Each style is a name of its own here, with BoldAndItalic for the pair; Text.fontStyle takes
  // one of these four and not a sum as TextMeshText.fontStyle does.
  r.Add(script::EnumBinding<FontStyle>("FontStyle")
            .Value("Normal", FontStyle::Normal).Value("Bold", FontStyle::Bold)
            .Value("Italic", FontStyle::Italic).Value("BoldAndItalic", FontStyle::BoldAndItalic));
  r.Add(script::EnumBinding<HorizontalWrapMode>("HorizontalWrapMode")
            .Value("Wrap", HorizontalWrapMode::Wrap).Value("Overflow", HorizontalWrapMode::Overflow));
  r.Add(script::EnumBinding<VerticalWrapMode>("VerticalWrapMode")
            .Value("Truncate", VerticalWrapMode::Truncate).Value("Overflow", VerticalWrapMode::Overflow));
  r.Add(script::EnumBinding<SliderDirection>("SliderDirection")
            .Value("LeftToRight", SliderDirection::LeftToRight).Value("RightToLeft", SliderDirection::RightToLeft)
            .Value("BottomToTop", SliderDirection::BottomToTop).Value("TopToBottom", SliderDirection::TopToBottom));
  r.Add(script::EnumBinding<ContentType>("ContentType")
            .Value("Standard", ContentType::Standard).Value("IntegerNumber", ContentType::IntegerNumber)
            .Value("DecimalNumber", ContentType::DecimalNumber).Value("Alphanumeric", ContentType::Alphanumeric)
            .Value("Name", ContentType::Name).Value("Password", ContentType::Password));
  r.Add(script::EnumBinding<MovementType>("MovementType")
            .Value("Unrestricted", MovementType::Unrestricted).Value("Elastic", MovementType::Elastic)
            .Value("Clamped", MovementType::Clamped));
  r.Add(script::EnumBinding<GridConstraint>("GridConstraint")
            .Value("Flexible", GridConstraint::Flexible).Value("FixedColumnCount", GridConstraint::FixedColumnCount)
            .Value("FixedRowCount", GridConstraint::FixedRowCount));
  r.Add(script::EnumBinding<FitMode>("FitMode")
            .Value("Unconstrained", FitMode::Unconstrained).Value("MinSize", FitMode::MinSize)
            .Value("PreferredSize", FitMode::PreferredSize));
  // Scripts only read a phase, through the read-only field of Touch, so no setter has to check
  // this enum.
  r.Add(script::EnumBinding<TouchPhase>("TouchPhase")
            .Value("Began", TouchPhase::Began).Value("Moved", TouchPhase::Moved).Value("Stationary", TouchPhase::Stationary)
            .Value("Ended", TouchPhase::Ended).Value("Canceled", TouchPhase::Canceled));
}

void RegisterGraphics(script::Registry& r) {
  r.Add(script::ClassBinding<Sprite>("Sprite")
            .Factory([](const std::string& name, double w, double h) {
              float width = CheckedFloat(w, "Sprite"), height = CheckedFloat(h, "Sprite");
              // Zero is allowed, so Sprite("a", 0, 0) works, while a width or height of -1 throws.
              // The test comes before the object is made.
              if (width < 0 || height < 0) throw std::runtime_error("Sprite: sizes must be 0 or more");
              // Made as a shared pointer because Image.sprite takes and holds one: the sprite
              // lives on while an image still uses it, even after the script has dropped its own
              // handle.
              return std::make_shared<Sprite>(Sprite{name, width, height});
            })
            .ReadOnlyField("name", &Sprite::name)
            .ReadOnlyField("width", &Sprite::width)
            .ReadOnlyField("height", &Sprite::height));
  r.Add(script::ClassBinding<Font>("Font")
            .Property("name", [](Font& f) { return f.name(); })
            .Property("familyName", [](Font& f) { return f.familyName(); })
            .Method("HasCharacter", [](Font& f, std::string_view s) {
              // The read position DecodeUtf8 works with. It starts at the first byte, and its
              // value after the call is not used.
              size_t pos = 0;
              // An empty string has no first character to decode, so the answer is false before
              // the decoder is reached.
              if (s.empty()) return false;
              // Only the first character is decoded, which may take several bytes.
              // HasCharacter("AB") therefore asks about A alone and says nothing about B.
              char32_t c = DecodeUtf8(s, pos);
              return f.HasCharacter(c);
            }));
  // Members that accept any value of their type are bound as plain fields, like preserveAspect.
  // Those whose value needs a check or a conversion get a setter, like type, which must be one of
  // the four ImageType values.
  r.Add(script::ClassBinding<Image>("Image")
            .Base<Graphic>()
            .Property("sprite", [](Image& i) { return i.sprite; }, [](Image& i, std::shared_ptr<Sprite> s) { i.sprite = std::move(s); })
            .Property("type", [](Image& i) { return i.type; },
                      [](Image& i, ImageType t) { i.type = CheckedEnum(t, 4, "Image.type"); })
            .Field("preserveAspect", &Image::preserveAspect)
            .Property("fillAmount", &Image::fillAmount,
                      [](Image& i, double v) {
                        // SetFillAmount answers false when it refuses a value, and that answer is
                        // turned into a script error here. Dropping the test would make a refused
                        // amount look like a successful assignment.
                        if (!i.SetFillAmount(static_cast<float>(v))) throw std::runtime_error("NaN is not an amount");
                      })
            .Method("SetNativeSize", &Image::SetNativeSize));
  // Font sizes are whole numbers from 1 to 1000, and the two best-fit limits use the same range.
  // Each limit is checked by itself and not against the other, so a script may set them in either
  // order. The preferred sizes and fontSizeUsedForBestFit have no setter, because they are results
  // and not settings.
  r.Add(script::ClassBinding<Text>("Text")
            .Base<Graphic>()
            .Field("text", &Text::text)
            .Property("fontSize", [](Text& t) { return t.fontSize; },
                      [](Text& t, double v) { t.fontSize = CheckedInt(v, 1, 1000, "Text.fontSize"); })
            .Property("alignment", [](Text& t) { return t.alignment; },
                      [](Text& t, TextAnchor a) { t.alignment = CheckedEnum(a, 9, "Text.alignment"); })
            .Field("richText", &Text::richText)
            .Property("preferredWidth", &Text::preferredWidth)
            .Property("preferredHeight", &Text::preferredHeight)
            .Property("font", [](Text& t) { return t.font; }, [](Text& t, std::shared_ptr<Font> f) { t.font = std::move(f); })
            .Property("fontStyle", [](Text& t) { return t.fontStyle; },
                      [](Text& t, FontStyle s) { t.fontStyle = CheckedEnum(s, 4, "Text.fontStyle"); })
            .Property("lineSpacing", [](Text& t) { return t.lineSpacing; },
                      [](Text& t, double v) { t.lineSpacing = CheckedFloat(v, "Text.lineSpacing"); })
            .Field("resizeTextForBestFit", &Text::resizeTextForBestFit)
            .Property("resizeTextMinSize", [](Text& t) { return t.resizeTextMinSize; },
                      [](Text& t, double v) { t.resizeTextMinSize = CheckedInt(v, 1, 1000, "Text.resizeTextMinSize"); })
            .Property("resizeTextMaxSize", [](Text& t) { return t.resizeTextMaxSize; },
                      [](Text& t, double v) { t.resizeTextMaxSize = CheckedInt(v, 1, 1000, "Text.resizeTextMaxSize"); })
            .Property("horizontalOverflow", [](Text& t) { return t.horizontalOverflow; },
                      [](Text& t, HorizontalWrapMode m) { t.horizontalOverflow = CheckedEnum(m, 2, "Text.horizontalOverflow"); })
            .Property("verticalOverflow", [](Text& t) { return t.verticalOverflow; },
                      [](Text& t, VerticalWrapMode m) { t.verticalOverflow = CheckedEnum(m, 2, "Text.verticalOverflow"); })
            .Property("fontSizeUsedForBestFit", &Text::fontSizeUsedForBestFit));
}

// The widgets with events follow one pattern: the On... method returns what adding the listener
// gave, and RemoveListener takes that as an int id. A script that wants to remove one listener has
// to keep the id; RemoveAllListeners, where it is offered, needs none.
void RegisterControls(script::Registry& r) {
  {
    // Built as a named local instead of one chained expression; the braces keep the short name b
    // out of the rest of the function.
    script::ClassBinding<Button> b("Button");
    b.Base<Component>()
        .Field("interactable", &Button::interactable)
        .Method("OnClick", [](Button& w, std::function<void()> fn) { return w.AddOnClick(Required(std::move(fn), "Button.OnClick")); })
        .Method("RemoveListener", [](Button& w, int id) { w.RemoveOnClick(id); })
        .Method("RemoveAllListeners", &Button::RemoveAllOnClick)
        .Method("Click", &Button::Click);
    // Comes last, when the binding has all its rows.
    r.Add(b);
  }
  // Assigning isOn leaves the second argument of SetIsOn at its default, while
  // SetIsOnWithoutNotify passes false for it. Both go through the same engine method, so the two
  // differ in that argument alone.
  r.Add(script::ClassBinding<Toggle>("Toggle")
            .Base<Component>()
            .Field("interactable", &Toggle::interactable)
            .Property("isOn", &Toggle::isOn, [](Toggle& t, bool on) { t.SetIsOn(on); })
            .Method("SetIsOnWithoutNotify", [](Toggle& t, bool on) { return t.SetIsOn(on, false); })
            .Property("group", &Toggle::group, [](Toggle& t, ToggleGroup* g) { t.SetGroup(g); })
            .Method("OnValueChanged", [](Toggle& w, std::function<void(bool)> fn) {
              // The listener gets the toggle's state as a bool. Required runs before Add, so a
              // call without a function adds no entry to the event.
              return w.onValueChanged.Add(Required(std::move(fn), "Toggle.OnValueChanged"));
            })
            .Method("RemoveListener", [](Toggle& w, int id) { return w.onValueChanged.Remove(id); })
            .Method("RemoveAllListeners", [](Toggle& w) { w.onValueChanged.Clear(); }));
  // activeToggle has a getter alone: a script changes which toggle is on through the toggles, and
  // a toggle joins a group through its own group property.
  r.Add(script::ClassBinding<ToggleGroup>("ToggleGroup")
            .Base<Component>()
            .Field("allowSwitchOff", &ToggleGroup::allowSwitchOff)
            .Property("activeToggle", &ToggleGroup::activeToggle)
            .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
            .Method("SetAllTogglesOff", [](ToggleGroup& g) { g.SetAllTogglesOff(); }));
  r.Add(script::ClassBinding<Slider>("Slider")
            .Base<Component>()
            .Field("interactable", &Slider::interactable)
            .Property("direction", [](Slider& s) { return s.direction; },
                      [](Slider& s, SliderDirection d) { s.direction = CheckedEnum(d, 4, "Slider.direction"); })
            .Property("value", &Slider::value,
                      [](Slider& s, double v) { s.SetValue(CheckedFloat(v, "Slider.value")); })
            .Method("SetValueWithoutNotify", [](Slider& s, double v) { s.SetValue(CheckedFloat(v, "Slider.SetValueWithoutNotify"), false); })
            .Property("minValue", &Slider::minValue,
                      [](Slider& s, double v) {
                        // Moves the lower bound and lifts the upper one when it would end up
                        // below. With a range of 0 to 1, minValue = 5 asks for SetRange(5, 5), and
                        // maxValue = 10 then makes it 5 to 10. So a script can set the two bounds
                        // in either order without passing through an inverted range.
                        if (!s.SetRange(CheckedFloat(v, "Slider.minValue"), std::max(s.maxValue(), static_cast<float>(v))))
                          throw std::runtime_error("not a usable bound");
                      })
            .Property("maxValue", &Slider::maxValue,
                      [](Slider& s, double v) {
                        // The mirror of minValue: the lower bound is pulled down when the new
                        // upper one is below it. With a range of 5 to 10, maxValue = 2 asks for
                        // SetRange(2, 2). The old lower bound is not remembered, so raising
                        // maxValue again does not bring 5 back.
                        if (!s.SetRange(std::min(s.minValue(), static_cast<float>(v)), CheckedFloat(v, "Slider.maxValue")))
                          throw std::runtime_error("not a usable bound");
                      })
            .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::SetWholeNumbers)
            .Property("normalizedValue", &Slider::normalizedValue,
                      [](Slider& s, double v) { s.SetNormalizedValue(CheckedFloat(v, "Slider.normalizedValue")); })
            .Method("OnValueChanged", [](Slider& w, std::function<void(float)> fn) {
              // This listener gets a float, whereas a drop-down's gets an int. The signature in
              // the lambda decides how the script's function is wrapped, so it has to fit what the
              // event sends.
              return w.onValueChanged.Add(Required(std::move(fn), "Slider.OnValueChanged"));
            })
            .Method("RemoveListener", [](Slider& w, int id) { return w.onValueChanged.Remove(id); })
            .Method("RemoveAllListeners", [](Slider& w) { w.onValueChanged.Clear(); }));
  // The wide limits on value, a thousand million either way, only make sure the number fits an
  // int. They say nothing about how many options exist; an index beyond the list is passed on for
  // SetValue to deal with.
  r.Add(script::ClassBinding<Dropdown>("Dropdown")
            .Base<Component>()
            .Field("interactable", &Dropdown::interactable)
            .Property("options", [](Dropdown& d) { return d.options(); })
            .Method("AddOptions",
                    [](Dropdown& d, const std::vector<std::string>& o) {
                      // AddOptions refuses by returning false, and the message gives the limit as
                      // a number. If the engine's limit changes, the text here has to be changed
                      // with it.
                      if (!d.AddOptions(o)) throw std::runtime_error("more than 10000 options");
                    })
            .Method("ClearOptions", &Dropdown::ClearOptions)
            .Property("value", &Dropdown::value, [](Dropdown& d, double v) { d.SetValue(CheckedInt(v, -1e9, 1e9, "Dropdown.value")); })
            .Method("SetValueWithoutNotify", [](Dropdown& d, double v) { d.SetValue(CheckedInt(v, -1e9, 1e9, "Dropdown.SetValueWithoutNotify"), false); })
            .Property("captionText", &Dropdown::captionText)
            .Property("isExpanded", &Dropdown::isExpanded)
            .Property("list", &Dropdown::list)
            .Method("Show", &Dropdown::Show)
            .Method("Hide", &Dropdown::Hide)
            .Method("OnValueChanged", [](Dropdown& w, std::function<void(int)> fn) {
              // Passes the chosen index and not the option's text; a script that wants the text
              // looks it up in options.
              return w.onValueChanged.Add(Required(std::move(fn), "Dropdown.OnValueChanged"));
            })
            .Method("RemoveListener", [](Dropdown& w, int id) { return w.onValueChanged.Remove(id); })
            .Method("RemoveAllListeners", [](Dropdown& w) { w.onValueChanged.Clear(); }));
  using TextFn = std::function<void(const std::string&)>;
  // The three events share one callback type, a function that takes the text, named TextFn above
  // to keep the rows short. Assigning text leaves the notify argument at its default, and
  // SetTextWithoutNotify passes false. characterLimit may be 0 to InputField::kMaxLength.
  r.Add(script::ClassBinding<InputField>("InputField")
            .Base<Component>()
            .Field("interactable", &InputField::interactable)
            .Property("text", [](InputField& f) { return f.text(); }, [](InputField& f, std::string_view t) { f.SetText(t); })
            .Method("SetTextWithoutNotify", [](InputField& f, std::string_view t) { f.SetText(t, false); })
            .Property("characterLimit", &InputField::characterLimit,
                      [](InputField& f, double v) { f.SetCharacterLimit(CheckedInt(v, 0, InputField::kMaxLength, "InputField.characterLimit")); })
            .Property("contentType", [](InputField& f) { return f.contentType; },
                      [](InputField& f, ContentType t) { f.contentType = CheckedEnum(t, 6, "InputField.contentType"); })
            .Property("displayText", &InputField::displayText)
            .Property("isFocused", &InputField::isFocused)
            .Method("ActivateInputField", &InputField::ActivateInputField)
            .Method("DeactivateInputField", &InputField::DeactivateInputField)
            .Method("OnValueChanged", [](InputField& w, TextFn fn) { return w.onValueChanged.Add(Required(std::move(fn), "InputField.OnValueChanged")); })
            .Method("OnSubmit", [](InputField& w, TextFn fn) { return w.onSubmit.Add(Required(std::move(fn), "InputField.OnSubmit")); })
            .Method("OnEndEdit", [](InputField& w, TextFn fn) { return w.onEndEdit.Add(Required(std::move(fn), "InputField.OnEndEdit")); })
            .Method("RemoveListener", [](InputField& w, int id) {
              // One RemoveListener serves all three events, so the id is tried on each in turn.
              // The || stops at the first event that reports a removal, and the result is false
              // when none of them did.
              return w.onValueChanged.Remove(id) || w.onSubmit.Remove(id) || w.onEndEdit.Remove(id);
            }));
}

// Registers the scroll view and the list that reuses its items. They are bound as separate
// classes, each directly on Component, so a script does not find the ScrollRect members on a
// RecycleList handle.
void RegisterScrolling(script::Registry& r) {
  // Two settings are clamped and not refused: an elasticity of -1 becomes 0 and 5000 becomes 1000,
  // and a decelerationRate of 1.5 becomes 1. CheckedFloat runs before the clamp, as std::clamp
  // would hand a NaN straight back. The other numbers are checked but not limited here.
  r.Add(script::ClassBinding<ScrollRect>("ScrollRect")
            .Base<Component>()
            .Property("content", &ScrollRect::content, &ScrollRect::SetContent)
            .Field("horizontal", &ScrollRect::horizontal)
            .Field("vertical", &ScrollRect::vertical)
            .Property("movementType", [](ScrollRect& s) { return s.movementType; },
                      [](ScrollRect& s, MovementType m) { s.movementType = CheckedEnum(m, 3, "ScrollRect.movementType"); })
            .Property("elasticity", [](ScrollRect& s) { return s.elasticity; },
                      [](ScrollRect& s, double v) { s.elasticity = std::clamp(CheckedFloat(v, "ScrollRect.elasticity"), 0.f, 1e3f); })
            .Field("inertia", &ScrollRect::inertia)
            .Property("decelerationRate", [](ScrollRect& s) { return s.decelerationRate; },
                      [](ScrollRect& s, double v) { s.decelerationRate = std::clamp(CheckedFloat(v, "ScrollRect.decelerationRate"), 0.f, 1.f); })
            .Property("scrollSensitivity", [](ScrollRect& s) { return s.scrollSensitivity; },
                      [](ScrollRect& s, double v) { s.scrollSensitivity = CheckedFloat(v, "ScrollRect.scrollSensitivity"); })
            .Property("velocity", &ScrollRect::velocity,
                      [](ScrollRect& s, const Vector2& v) { s.SetVelocity(CheckedVector(v, "ScrollRect.velocity")); })
            .Property("normalizedPosition", &ScrollRect::normalizedPosition,
                      [](ScrollRect& s, const Vector2& v) { s.SetNormalizedPosition(CheckedVector(v, "ScrollRect.normalizedPosition")); })
            .Property("verticalNormalizedPosition", [](ScrollRect& s) { return s.normalizedPosition().y; },
                      [](ScrollRect& s, double v) {
                        // The engine sets both axes at once, so the other one is read and written
                        // back. At (0.25, 0.8), verticalNormalizedPosition = 0 asks for (0.25, 0).
                        // Passing a fixed x instead would make a vertical scroll jump sideways.
                        s.SetNormalizedPosition({s.normalizedPosition().x, CheckedFloat(v, "ScrollRect.verticalNormalizedPosition")});
                      })
            .Property("horizontalNormalizedPosition", [](ScrollRect& s) { return s.normalizedPosition().x; },
                      [](ScrollRect& s, double v) {
                        // The same for the other axis: x is the new value and y is read back. A
                        // script that wants to change both should assign normalizedPosition, which
                        // takes one call in place of two.
                        s.SetNormalizedPosition({CheckedFloat(v, "ScrollRect.horizontalNormalizedPosition"), s.normalizedPosition().y});
                      })
            .Property("dragging", &ScrollRect::dragging)
            .Method("StopMovement", &ScrollRect::StopMovement)
            .Method("OnValueChanged", [](ScrollRect& w, std::function<void(Vector2)> fn) {
              // The listener gets a Vector2 by value, so one function hears about both axes.
              return w.onValueChanged.Add(Required(std::move(fn), "ScrollRect.OnValueChanged"));
            })
            .Method("RemoveListener", [](ScrollRect& w, int id) { return w.onValueChanged.Remove(id); }));
  r.Add(script::ClassBinding<RecycleList>("RecycleList")
            .Base<Component>()
            .Property("itemTemplate", &RecycleList::itemTemplate,
                      [](RecycleList& l, SceneObject* t) {
                        // SetTemplate decides whether the object will do and answers with a bool.
                        // The text of the error lists its conditions, so the two have to be kept
                        // in step.
                        if (!l.SetTemplate(t))
                          throw std::runtime_error("expected a live UI object that is not the list or its content");
                      })
            .Method("SetItemSize",
                    [](RecycleList& l, double h, std::optional<double> gap) {
                      // A missing gap counts as 0, so SetItemSize(40) means items 40 high with no
                      // space between them. Both numbers are sent in one call, which judges them
                      // together, and a refusal becomes one error that names both rules.
                      if (!l.SetItemSize(CheckedFloat(h, "RecycleList.SetItemSize"), CheckedFloat(gap.value_or(0), "RecycleList.SetItemSize")))
                        throw std::runtime_error("the height must be above 0 and the spacing 0 or more");
                    })
            .Property("itemCount", &RecycleList::itemCount,
                      [](RecycleList& l, double n) { l.SetItemCount(CheckedInt(n, 0, RecycleList::kMaxItems, "RecycleList.itemCount")); })
            .Property("poolSize", [](RecycleList& l) { return static_cast<int>(l.poolSize()); })
            .Property("firstVisibleIndex", &RecycleList::firstVisibleIndex)
            .Method("ScrollToIndex", [](RecycleList& l, double i) { return l.ScrollToIndex(CheckedInt(i, 0, RecycleList::kMaxItems, "RecycleList.ScrollToIndex")); })
            .Method("GetItem", [](RecycleList& l, double i) { return l.itemAt(CheckedInt(i, 0, RecycleList::kMaxItems, "RecycleList.GetItem")); })
            .Method("Refresh", &RecycleList::Refresh)
            .Method("OnItemShown", [](RecycleList& l, std::function<void(SceneObject*, int)> fn) {
              // This is a single slot and not a list of listeners: a second call replaces the
              // first function, and there is no id to return. Required runs first, so a call
              // without a function keeps the old one.
              l.onItemShown = Required(std::move(fn), "RecycleList.OnItemShown");
              // Must follow the assignment: done the other way round, the refresh would run with
              // the old function still in the slot. It also spares the script a call to Refresh
              // after setting the function.
              l.Refresh();
            }));
}

// Adds the rows that the horizontal, vertical and grid groups have in common, so the three stay
// alike for scripts. It is a template because it reads and writes members of G directly. It only
// extends the binding it is given; the caller still has to add that to the registry.
template <class G>
void GroupRows(script::ClassBinding<G>& b) {
  // Errors name LayoutGroup whichever class is used, because the same code serves all three.
  // preferredSize calls PreferredSize() on each read and is not a stored value.
  b.Method("SetPadding",
           [](G& g, double left, double right, double top, double bottom) {
             // The order is left, right, top, bottom, both in the script call and in the padding
             // itself. All four numbers are checked before the assignment, so a bad one leaves the
             // old padding whole. A braced list is evaluated from left to right, so the first bad
             // side is the one reported.
             g.padding = {CheckedFloat(left, "LayoutGroup.SetPadding"), CheckedFloat(right, "LayoutGroup.SetPadding"),
                          CheckedFloat(top, "LayoutGroup.SetPadding"), CheckedFloat(bottom, "LayoutGroup.SetPadding")};
           })
      .Property("spacing", [](G& g) { return g.spacing; }, [](G& g, double v) { g.spacing = CheckedFloat(v, "LayoutGroup.spacing"); })
      .Property("childAlignment", [](G& g) { return g.childAlignment; },
                [](G& g, TextAnchor a) { g.childAlignment = CheckedEnum(a, 9, "LayoutGroup.childAlignment"); })
      .Property("preferredSize", [](G& g) { return g.PreferredSize(); })
      .Method("Rebuild", [](G& g) { g.Rebuild(); });
}

void RegisterLayout(script::Registry& r) {
  // The two classes have the same four child flags, so one body binds both. Each name in this list
  // is matched to its class at the end of the loop, and the two places have to be changed
  // together.
  for (const char* name : {"HorizontalLayoutGroup", "VerticalLayoutGroup"}) {
    // A lambda with a template parameter, so that G can be a different class for each name. It
    // captures by reference and is called within the same pass, while name still holds the right
    // string.
    auto add = [&]<class G>() {
      script::ClassBinding<G> b(name);
      // The word template is needed because the type of b depends on G; without it the compiler
      // would read the < after Base as a comparison.
      b.template Base<Component>()
          .Field("childControlWidth", &G::childControlWidth)
          .Field("childControlHeight", &G::childControlHeight)
          .Field("childForceExpandWidth", &G::childForceExpandWidth)
          .Field("childForceExpandHeight", &G::childForceExpandHeight);
      // Takes the binding by reference, so the shared rows land in b itself. It runs before r.Add
      // so that the registered class includes them.
      GroupRows(b);
      r.Add(b);
    };
    // Comparing through string_view compares the characters; two char pointers would compare
    // addresses. The class cannot be deduced from an argument, hence the spelled-out operator().
    // Any name other than HorizontalLayoutGroup falls to the vertical class, so a third name in
    // the loop needs a branch of its own.
    if (std::string_view(name) == "HorizontalLayoutGroup") add.template operator()<HorizontalLayoutGroup>();
    else add.template operator()<VerticalLayoutGroup>();
  }
  {
    // The grid has none of the four child flags of the other two groups and is therefore bound
    // apart from the loop. Its cellSpacing is a vector with one gap per axis, a member separate
    // from the single spacing number that GroupRows adds. constraintCount starts at 1, since a
    // grid with no columns or rows could not hold anything.
    script::ClassBinding<GridLayoutGroup> b("GridLayoutGroup");
    b.Base<Component>()
        .Property("cellSize", [](GridLayoutGroup& g) { return g.cellSize; },
                  [](GridLayoutGroup& g, const Vector2& v) { g.cellSize = CheckedVector(v, "GridLayoutGroup.cellSize"); })
        .Property("cellSpacing", [](GridLayoutGroup& g) { return g.cellSpacing; },
                  [](GridLayoutGroup& g, const Vector2& v) { g.cellSpacing = CheckedVector(v, "GridLayoutGroup.cellSpacing"); })
        .Property("constraint", [](GridLayoutGroup& g) { return g.constraint; },
                  [](GridLayoutGroup& g, GridConstraint c) { g.constraint = CheckedEnum(c, 3, "GridLayoutGroup.constraint"); })
        .Property("constraintCount", [](GridLayoutGroup& g) { return g.constraintCount; },
                  [](GridLayoutGroup& g, double v) { g.constraintCount = CheckedInt(v, 1, 100000, "GridLayoutGroup.constraintCount"); });
    GroupRows(b);
    r.Add(b);
  }
  // Each axis has its own mode, checked against the three FitMode values. Setting a mode only
  // stores it; Fit is there for a script that wants the fitting done by a direct call.
  r.Add(script::ClassBinding<ContentSizeFitter>("ContentSizeFitter")
            .Base<Component>()
            .Property("horizontalFit", [](ContentSizeFitter& f) { return f.horizontalFit; },
                      [](ContentSizeFitter& f, FitMode m) { f.horizontalFit = CheckedEnum(m, 3, "ContentSizeFitter.horizontalFit"); })
            .Property("verticalFit", [](ContentSizeFitter& f) { return f.verticalFit; },
                      [](ContentSizeFitter& f, FitMode m) { f.verticalFit = CheckedEnum(m, 3, "ContentSizeFitter.verticalFit"); })
            .Method("Fit", &ContentSizeFitter::Fit));
  r.Add(script::ClassBinding<LayoutElement>("LayoutElement")
            .Base<Component>()
            .Field("ignoreLayout", &LayoutElement::ignoreLayout)
            .Property("preferredWidth", [](LayoutElement& e) { return e.preferredWidth; },
                      [](LayoutElement& e, double v) { e.preferredWidth = CheckedFloat(v, "LayoutElement.preferredWidth"); })
            .Property("preferredHeight", [](LayoutElement& e) { return e.preferredHeight; },
                      [](LayoutElement& e, double v) { e.preferredHeight = CheckedFloat(v, "LayoutElement.preferredHeight"); }));
  // Has one static and no instance rows, so scripts call it on the class and need no object of it.
  r.Add(script::ClassBinding<LayoutRebuilder>("LayoutRebuilder")
            .Static("ForceRebuildLayoutImmediate", [](RectTransform* rt) { LayoutRebuilder::ForceRebuild(rt); }));
}

void RegisterInput(script::Registry& r) {
  // Read-only throughout: a touch is a report of what happened, and writing to it would not move a
  // finger.
  r.Add(script::ClassBinding<Touch>("Touch")
            .ReadOnlyField("fingerId", &Touch::fingerId)
            .ReadOnlyField("position", &Touch::position)
            .ReadOnlyField("deltaPosition", &Touch::deltaPosition)
            .ReadOnlyField("phase", &Touch::phase)
            .ReadOnlyField("tapCount", &Touch::tapCount));
  // The class scripts know as Input is InputState, reached through statics alone. Each one asks
  // CurrentInput() again, so a script needs no handle, and a call without a running engine fails
  // with a script error.
  r.Add(script::ClassBinding<InputState>("Input")
            .Static("GetKey", [](std::string_view k) { return CurrentInput().GetKey(k); })
            .Static("GetKeyDown", [](std::string_view k) { return CurrentInput().GetKeyDown(k); })
            .Static("GetKeyUp", [](std::string_view k) { return CurrentInput().GetKeyUp(k); })
            .StaticProperty("inputString", [] { return CurrentInput().inputString(); })
            .StaticProperty("anyKey", [] { return CurrentInput().anyKey(); })
            .StaticProperty("touchCount", [] { return static_cast<int>(CurrentInput().touches().size()); })
            .Static("GetTouch",
                    [](double i) {
                      // Taken by reference to avoid copying the whole list just to read one entry;
                      // it is used only within this call.
                      const auto& touches = CurrentInput().touches();
                      // Indexes start at 0. The bound of 1000000 just makes the number a usable
                      // int that is not negative, so the cast to size_t below cannot wrap round to
                      // a huge value.
                      int index = CheckedInt(i, 0, 1e6, "Input.GetTouch");
                      // The real limit is the number of touches at this moment. With 2 touches, 0
                      // and 1 are accepted and 2 throws; with none, every index throws. Scripts
                      // should read touchCount first.
                      if (static_cast<size_t>(index) >= touches.size())
                        throw std::runtime_error(fmt::format("index {} is out of range ({} touches)", index, touches.size()));
                      // The lambda's deduced return type is a value, so the script gets a copy
                      // that stays as it was when the list changes later.
                      return touches[static_cast<size_t>(index)];
                    })
            .StaticProperty("mousePosition", [] { return Vector3(CurrentInput().mousePosition()); })
            .Static("GetMouseButton", [](double b) {
              // Buttons 0, 1 and 2 may be asked about; the result is dropped because the line
              // below tests b itself.
              CheckedInt(b, 0, 2, "Input.GetMouseButton");
              // Button 0 stands for the one pointer that the input state tracks. For 1 and 2 the
              // answer is false, and since && stops at its left side the engine is not looked up
              // for them.
              return b == 0 && CurrentInput().pointerHeld();
            }));
}

}  // namespace

// The entry point for the UI rows, and the one function here visible outside. The enums go in
// first, ahead of the classes whose properties use them. A new group of widgets needs its own call
// here, or its classes stay unknown to scripts.
void RegisterUIRows(script::Registry& r) {
  RegisterEnums(r);
  RegisterGraphics(r);
  RegisterControls(r);
  RegisterScrolling(r);
  RegisterLayout(r);
  RegisterInput(r);
}

}  // namespace lua::engine_exports
