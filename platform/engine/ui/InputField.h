// InputField: an editable text. A click focuses it (one field has focus at a time); while
// focused it takes the frame's typed text and keys: characters allowed by its content type
// are appended up to the character limit, Backspace removes the last character, Return submits
// (single line) and Escape cancels; both end the edit. Fires onValueChanged on every change,
// onSubmit on Return, onEndEdit whenever the edit ends. Main thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/engine/EventHandlers.h"
#include "platform/engine/ui/Signal.h"

namespace engine {

enum class ContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Name, Password };

class InputField : public Cloneable<InputField>, public IPointerClickHandler {
 public:
  static constexpr size_t kMaxLength = 16384;  // characters, whatever the limit says
  bool interactable = true;
  ContentType contentType = ContentType::Standard;
  Signal<const std::string&> onValueChanged;
  Signal<const std::string&> onSubmit;
  Signal<const std::string&> onEndEdit;

  InputField() = default;
  // A copy (Instantiate) takes the settings and the text, and is not being edited (focus stays
  // with the original). Listeners stay with the original.
  InputField(const InputField& other)
      : IEventSystemHandler(other), Cloneable<InputField>(other), IPointerClickHandler(other), interactable(other.interactable),
        contentType(other.contentType), m_text(other.m_text), m_limit(other.m_limit) {}

  const std::string& text() const { return m_text; }
  // Filtered by the content type and cut to the limit; fires onValueChanged when it changed.
  void SetText(std::string_view text, bool notify = true);
  // 0: no limit (kMaxLength still holds). Negative values are refused.
  int characterLimit() const { return m_limit; }
  bool SetCharacterLimit(int limit);
  // What a password field shows.
  std::string displayText() const;

  bool isFocused() const;
  void ActivateInputField();
  void DeactivateInputField();

  void OnPointerClick(PointerEventData& data) override;
  bool AcceptsEvent(EventKind kind) const override { return kind != EventKind::PointerClick || interactable; }
  std::string TypeName() const override { return "InputField"; }

 protected:
  void Update() override;
  void OnDisable() override;

 private:
  // Appends what the content type allows, within the limit; true when anything was added.
  bool Append(std::string_view typed);
  bool Allowed(char32_t c, size_t position) const;
  size_t Limit() const;
  void EndEdit();

  std::string m_text;
  int m_limit = 0;
  int64_t m_focusFrame = -1;  // typing of the frame that focused it was meant for something else
};

}  // namespace engine
