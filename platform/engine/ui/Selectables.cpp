/*
 * Keeps the state of three widgets consistent and reports changes through their signals. A click
 * or pointer position ends in the same setter that scripts call, which normalizes the value,
 * returns early if nothing changed, stores it and only then notifies. Toggles and their group call
 * each other: a toggle turning on has the group turn the others off, and the group briefly raises
 * allowSwitchOff so those toggles do not refuse. The dropdown builds its list of buttons on each
 * opening and drops it on closing.
 */
#include "platform/engine/ui/Selectables.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/engine/Button.h"
#include "platform/engine/Engine.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/ui/Graphics.h"

namespace engine {

// ---- Toggle -------------------------------------------------------------------------------

bool Toggle::SetIsOn(bool on, bool notify) {
  // The new state is stored before the group or listeners run, so a handler that reads isOn() sees
  // it. The listeners of toggles being turned off run before this one's own.
  if (on == m_isOn) return true;
  ToggleGroup* g = m_group.get();
  // The group's own switch-offs pass this test because they set allowSwitchOff first.
  if (!on && g && !g->allowSwitchOff && g->activeToggle() == this) return false;
  m_isOn = on;
  if (on && g) g->TurnedOn(this, notify);
  if (notify) onValueChanged.Invoke(*this, m_isOn);
  return true;
}

// Leaving comes before joining, so setting the same group again moves the toggle to the end of the
// member order. A toggle that is on wins over a member already on, which is turned off with
// notification.
void Toggle::SetGroup(ToggleGroup* group) {
  if (ToggleGroup* old = m_group.get()) old->Left(this);
  m_group = Ref<ToggleGroup>(group);
  if (group) {
    group->Joined(this);
    if (m_isOn) group->TurnedOn(this, true);
  }
}

// The copy constructor took the group pointer without registering, so joining happens here, after
// the pointer is remapped. If the copy is on and stays in the original's group, joining turns the
// original off.
void Toggle::RemapReferences(const CloneMap& map) {
  Ref<ToggleGroup> group = m_group;
  map.Remap(group);
  m_group.reset();  // the copy never joined the group it was copied with
  SetGroup(group.get());
}

void Toggle::OnPointerClick(PointerEventData&) {
  if (!interactable || !IsActiveAndEnabled()) return;
  SetIsOn(!m_isOn);
}

// Returns a separate list, so callers can run listeners that join or leave the group without
// disturbing their loop.
std::vector<Toggle*> ToggleGroup::toggles() const {
  std::vector<Toggle*> out;
  for (const auto& t : m_toggles)
    if (t && !t->IsPendingDestroy()) out.push_back(t.get());
  return out;
}

Toggle* ToggleGroup::activeToggle() const {
  for (const auto& t : m_toggles)
    if (t && !t->IsPendingDestroy() && t->isOn()) return t.get();
  return nullptr;
}

void ToggleGroup::SetAllTogglesOff(bool notify) {
  bool allow = allowSwitchOff;
  allowSwitchOff = true;
  for (Toggle* t : toggles()) t->SetIsOn(false, notify);
  allowSwitchOff = allow;
}

// Erasing first prevents a duplicate entry and also drops references to toggles that no longer
// exist.
void ToggleGroup::Joined(Toggle* t) {
  std::erase_if(m_toggles, [t](const Ref<Toggle>& r) { return !r || r.get() == t; });
  m_toggles.emplace_back(t);
}
void ToggleGroup::Left(Toggle* t) {
  std::erase_if(m_toggles, [t](const Ref<Toggle>& r) { return !r || r.get() == t; });
}
void ToggleGroup::TurnedOn(Toggle* on, bool notify) {
  for (Toggle* t : toggles())
    if (t != on && t->isOn()) {
      // With A on and B just turned on, both are on for a moment and activeToggle() returns A if
      // it joined first. A would then refuse to switch off, so the rule is lifted for this one
      // call.
      bool allow = allowSwitchOff;
      allowSwitchOff = true;
      t->SetIsOn(false, notify);
      allowSwitchOff = allow;
    }
}

// ---- Slider -------------------------------------------------------------------------------

bool Slider::SetValue(float v, bool notify) {
  if (std::isnan(v)) return false;
  // Clamping comes before rounding: in a range of 0 to 10 with whole numbers, 12 becomes 10 and
  // 3.6 becomes 4.
  v = std::clamp(v, m_min, m_max);
  if (m_whole) v = std::round(v);
  if (v == m_value) return true;
  m_value = v;
  if (notify) onValueChanged.Invoke(*this, m_value);
  return true;
}

bool Slider::SetRange(float min, float max) {
  if (!std::isfinite(min) || !std::isfinite(max) || min > max) return false;
  m_min = min;
  m_max = max;
  // Fits the current value to the new range and notifies if it moved: 0.8 becomes 2 when the range
  // changes from 0..1 to 2..5.
  SetValue(m_value);
  return true;
}

void Slider::SetWholeNumbers(bool whole) {
  m_whole = whole;
  SetValue(m_value);
}

// An empty range (min equal to max) gives 0 instead of dividing by zero.
float Slider::normalizedValue() const { return m_max > m_min ? (m_value - m_min) / (m_max - m_min) : 0.f; }

bool Slider::SetNormalizedValue(float t) {
  if (std::isnan(t)) return false;
  return SetValue(m_min + (m_max - m_min) * std::clamp(t, 0.f, 1.f));
}

void Slider::SetFromPointer(Vector2 screen) {
  RectTransform* rt = sceneObject() ? sceneObject()->rectTransform() : nullptr;
  if (!interactable || rt == nullptr) return;
  Rect r = rt->rect();
  Vector3 local = rt->InverseTransformPoint({screen.x, screen.y, 0});
  bool horizontal = direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
  // With r.x = -80 and width 160, a press at local x = 40 gives 120 / 160 = 0.75, or 0.25 after
  // the flip for RightToLeft. Positions outside the rectangle are clamped in SetNormalizedValue,
  // so a drag may run past the ends.
  float t = horizontal ? (r.width > 0 ? (local.x - r.x) / r.width : 0) : (r.height > 0 ? (local.y - r.y) / r.height : 0);
  if (direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom) t = 1 - t;
  SetNormalizedValue(t);
}

void Slider::OnPointerDown(PointerEventData& data) { SetFromPointer(data.position); }
void Slider::OnDrag(PointerEventData& data) { SetFromPointer(data.position); }

// ---- Dropdown -----------------------------------------------------------------------------

bool Dropdown::AddOptions(const std::vector<std::string>& options) {
  if (m_options.size() + options.size() > kMaxOptions) return false;
  m_options.insert(m_options.end(), options.begin(), options.end());
  // Leaves the "no options" state by choosing the first option, without firing onValueChanged.
  if (m_value < 0) m_value = 0;
  return true;
}

void Dropdown::ClearOptions() {
  Hide();
  m_options.clear();
  m_value = 0;
}

void Dropdown::SetValue(int index, bool notify) {
  int v = m_options.empty() ? -1 : std::clamp(index, 0, static_cast<int>(m_options.size()) - 1);
  if (v == m_value) return;
  m_value = v;
  if (notify) onValueChanged.Invoke(*this, m_value);
}

std::string Dropdown::captionText() const {
  return m_value >= 0 && static_cast<size_t>(m_value) < m_options.size() ? m_options[static_cast<size_t>(m_value)] : "";
}

// Does nothing while a list is open, so there is at most one. The items are built from the options
// as they are now; options added later appear at the next opening.
void Dropdown::Show() {
  if (m_list || sceneObject() == nullptr || !IsActiveAndEnabled()) return;
  Engine& e = sceneObject()->engine();
  SceneObject* list = e.CreateUIObject("Dropdown List", sceneObject());
  RectTransform* own = sceneObject()->rectTransform();
  float width = own ? own->rect().width : 160;
  float height = own ? own->rect().height : 30;
  if (RectTransform* rt = list->rectTransform()) {
    // Anchored to the bottom edge with its pivot at the top, the list hangs below the dropdown and
    // takes its width. Three options at height 30 make it 90 tall, with items at y = 0, -30 and
    // -60.
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 0});
    rt->SetPivot({0.5f, 1});
    rt->SetAnchoredPosition({});
    rt->SetSizeDelta({0, height * static_cast<float>(m_options.size())});
  }
  for (size_t i = 0; i < m_options.size(); ++i) {
    SceneObject* item = e.CreateUIObject(fmt::format("Item {}", i), list);
    if (RectTransform* rt = item->rectTransform()) {
      rt->SetAnchorMin({0, 1});
      rt->SetAnchorMax({0, 1});
      rt->SetPivot({0, 1});
      rt->SetSizeDelta({width, height});
      rt->SetAnchoredPosition({0, -height * static_cast<float>(i)});
    }
    item->AddComponent<Image>();
    auto* label = item->AddComponent<Text>();
    label->text = m_options[i];
    // The handler holds a Ref and its own copy of the index, so it can test whether the dropdown
    // still exists when the click comes.
    Ref<Dropdown> self(this);
    int index = static_cast<int>(i);
    item->AddComponent<Button>()->AddOnClick([self, index] {
      if (Dropdown* d = self.get()) {
        d->SetValue(index);
        d->Hide();
      }
    });
  }
  m_list = Ref<SceneObject>(list);
}

void Dropdown::ObjectsMadeAtRunTime(std::vector<const SceneObject*>& out) const {
  if (SceneObject* list = m_list.get()) out.push_back(list);
}

void Dropdown::Hide() {
  if (SceneObject* list = m_list.get()) sceneObject()->engine().Destroy(list);
  m_list.reset();
}

void Dropdown::OnPointerClick(PointerEventData& data) {
  // Clicks on the items reach their own buttons; a click on the dropdown itself toggles it.
  if (m_list && data.pointerPress && data.pointerPress.get() != sceneObject()) return;
  // Reached by a click on the dropdown's own object, or by one with no pressed object recorded.
  if (m_list) Hide();
  else Show();
}

}  // namespace engine
