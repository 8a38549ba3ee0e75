// Value widgets: Toggle (on/off, optionally in a ToggleGroup that keeps one on), Slider (a value
// in a range, set by press and drag across its rectangle) and Dropdown (one of a list of
// options, chosen from a list of item objects it shows under itself). Each fires its
// onValueChanged only when the value really changes. Main thread.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/EventHandlers.h"
#include "platform/engine/Ref.h"
#include "platform/engine/ui/Signal.h"

namespace engine {

class ToggleGroup;

class Toggle : public Cloneable<Toggle>, public IPointerClickHandler {
 public:
  bool interactable = true;
  Signal<bool> onValueChanged;

  Toggle() = default;
  // A copy (Instantiate) takes the settings and its state; once the whole copy exists it joins
  // the original's group, or that group's copy when the group was copied with it. Listeners
  // stay with the original.
  Toggle(const Toggle& other)
      : IEventSystemHandler(other), Cloneable<Toggle>(other), IPointerClickHandler(other), interactable(other.interactable),
        m_isOn(other.m_isOn), m_group(other.m_group) {}

  bool isOn() const { return m_isOn; }
  // notify: fire onValueChanged. In a group that allows no switch-off, turning the last one
  // off is refused (false).
  bool SetIsOn(bool on, bool notify = true);
  ToggleGroup* group() const { return m_group.get(); }
  void SetGroup(ToggleGroup* group);

  void OnPointerClick(PointerEventData& data) override;
  bool AcceptsEvent(EventKind kind) const override { return kind != EventKind::PointerClick || interactable; }
  std::string TypeName() const override { return "Toggle"; }

 protected:
  void OnDestroy() override { SetGroup(nullptr); }
  void RemapReferences(const CloneMap& map) override;

 private:
  bool m_isOn = false;
  Ref<ToggleGroup> m_group;
};

class ToggleGroup : public Cloneable<ToggleGroup> {
 public:
  bool allowSwitchOff = false;

  ToggleGroup() = default;
  // A copy starts without members: the toggles copied with it join it themselves.
  ToggleGroup(const ToggleGroup& other) : Cloneable<ToggleGroup>(other), allowSwitchOff(other.allowSwitchOff) {}

  // Members in the order they joined; destroyed ones are skipped.
  std::vector<Toggle*> toggles() const;
  Toggle* activeToggle() const;
  bool AnyTogglesOn() const { return activeToggle() != nullptr; }
  void SetAllTogglesOff(bool notify = true);
  std::string TypeName() const override { return "ToggleGroup"; }

 private:
  friend class Toggle;
  void Joined(Toggle* t);
  void Left(Toggle* t);
  void TurnedOn(Toggle* t, bool notify);
  std::vector<Ref<Toggle>> m_toggles;
};

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

class Slider : public Cloneable<Slider>,
               public IPointerDownHandler,
               public IDragHandler,
               public IInitializePotentialDragHandler {
 public:
  bool interactable = true;
  SliderDirection direction = SliderDirection::LeftToRight;
  Signal<float> onValueChanged;

  Slider() = default;
  // A copy (Instantiate) takes the settings, range and value; listeners stay with the original.
  Slider(const Slider& other)
      : IEventSystemHandler(other),
        Cloneable<Slider>(other),
        IPointerDownHandler(other),
        IDragHandler(other),
        IInitializePotentialDragHandler(other),
        interactable(other.interactable),
        direction(other.direction),
        m_value(other.m_value),
        m_min(other.m_min),
        m_max(other.m_max),
        m_whole(other.m_whole) {}

  float value() const { return m_value; }
  float minValue() const { return m_min; }
  float maxValue() const { return m_max; }
  bool wholeNumbers() const { return m_whole; }
  // Clamped into [min, max] (rounded with wholeNumbers); NaN is refused.
  bool SetValue(float v, bool notify = true);
  bool SetRange(float min, float max);
  void SetWholeNumbers(bool whole);
  float normalizedValue() const;
  bool SetNormalizedValue(float t);

  void OnPointerDown(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnInitializePotentialDrag(PointerEventData& data) override { data.useDragThreshold = false; }
  bool AcceptsEvent(EventKind) const override { return interactable; }
  std::string TypeName() const override { return "Slider"; }

 private:
  void SetFromPointer(Vector2 screen);
  float m_value = 0;
  float m_min = 0;
  float m_max = 1;
  bool m_whole = false;
};

class Dropdown : public Cloneable<Dropdown>, public IPointerClickHandler {
 public:
  static constexpr size_t kMaxOptions = 10000;
  bool interactable = true;
  Signal<int> onValueChanged;

  Dropdown() = default;
  // A copy (Instantiate) takes the settings, options and choice, and starts closed: an open
  // list is the original's (its items choose for the original) and is not copied. Listeners
  // stay with the original.
  Dropdown(const Dropdown& other)
      : IEventSystemHandler(other), Cloneable<Dropdown>(other), IPointerClickHandler(other), interactable(other.interactable),
        m_options(other.m_options), m_value(other.m_value) {}

  const std::vector<std::string>& options() const { return m_options; }
  // False (nothing added) past kMaxOptions.
  bool AddOptions(const std::vector<std::string>& options);
  void ClearOptions();
  int value() const { return m_value; }
  // Clamped into the options; -1 when there are none.
  void SetValue(int index, bool notify = true);
  std::string captionText() const;

  // The option list: a child "Dropdown List" with one "Item N" object per option, each taking
  // a click; a click on an item chooses it and hides the list.
  void Show();
  void Hide();
  bool isExpanded() const { return static_cast<bool>(m_list); }
  SceneObject* list() const { return m_list.get(); }

  void OnPointerClick(PointerEventData& data) override;
  bool AcceptsEvent(EventKind kind) const override { return kind != EventKind::PointerClick || interactable; }
  std::string TypeName() const override { return "Dropdown"; }

 protected:
  void OnDisable() override { Hide(); }
  void ObjectsMadeAtRunTime(std::vector<const SceneObject*>& out) const override;

 private:
  std::vector<std::string> m_options;
  int m_value = 0;
  Ref<SceneObject> m_list;
};

}  // namespace engine
