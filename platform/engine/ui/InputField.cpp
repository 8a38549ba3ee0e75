/*
 * Turns typed characters and key presses into edits of a text field, with one focused field across
 * the engine. A click or ActivateInputField takes the focus and first ends the edit of the
 * previous holder. Update then passes typed text through Append, the same filter SetText uses, and
 * acts on Backspace, Return and Escape. Focus is given up through EndEdit, which raises onEndEdit.
 */
#include "platform/engine/ui/InputField.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/ui/Graphics.h"

namespace engine {

namespace {

// The focused field, engine-wide: one at a time.
Ref<InputField>& Focused() {
  static Ref<InputField> focused;
  return focused;
}

// One UTF-8 sequence from s at i (invalid bytes as themselves); advances i.
char32_t NextCodePoint(std::string_view s, size_t& i, size_t& length) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the string is read as a single byte, so the loop below stays
  // inside s.
  if (i + length > s.size()) length = 1;
  // Keeps the lead byte's payload bits: for C3 A9 the mask is 1F, leaving 3, and the loop gives (3
  // << 6) | 29 = E9 in hex.
  char32_t cp = length == 1 ? c : c & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += length;
  return cp;
}

}  // namespace

size_t InputField::Limit() const {
  return m_limit > 0 ? std::min(static_cast<size_t>(m_limit), kMaxLength) : kMaxLength;
}

bool InputField::SetCharacterLimit(int limit) {
  if (limit < 0) return false;
  m_limit = limit;
  SetText(m_text);
  return true;
}

// Position is the number of code points already held, so a minus is accepted only as the first
// character. A second point is refused, so "1.2.3" typed into an empty decimal field becomes
// "1.23".
bool InputField::Allowed(char32_t c, size_t position) const {
  if (c < 0x20 || c == 0x7F) return false;  // control characters never enter a field
  switch (contentType) {
    case ContentType::Standard:
    case ContentType::Password: return true;
    case ContentType::IntegerNumber: return (c >= '0' && c <= '9') || (c == '-' && position == 0);
    case ContentType::DecimalNumber:
      return (c >= '0' && c <= '9') || (c == '-' && position == 0) ||
             (c == '.' && m_text.find('.') == std::string::npos);
    case ContentType::Alphanumeric:
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    case ContentType::Name: return c != '\n' && c != '\t';
  }
  return true;
}

// Refused characters are skipped and do not count: with a limit of 3, "a1b2c3" in an empty integer
// field gives "123".
bool InputField::Append(std::string_view typed) {
  bool changed = false;
  size_t count = CodePointCount(m_text);
  size_t i = 0;
  while (i < typed.size() && count < Limit()) {
    size_t start = i, length = 0;
    char32_t c = NextCodePoint(typed, i, length);
    if (!Allowed(c, count)) continue;
    m_text.append(typed.substr(start, length));
    ++count;
    changed = true;
  }
  return changed;
}

void InputField::SetText(std::string_view text, bool notify) {
  std::string before = std::move(m_text);
  m_text.clear();
  Append(text);
  if (notify && m_text != before) onValueChanged.Invoke(*this, m_text);
}

std::string InputField::displayText() const {
  if (contentType != ContentType::Password) return m_text;
  return std::string(CodePointCount(m_text), '*');
}

bool InputField::isFocused() const { return Focused().get() == this; }

void InputField::ActivateInputField() {
  if (!interactable || !IsActiveAndEnabled()) return;
  InputField* old = Focused().get();
  if (old == this) return;
  // Must come before the new focus is set, because EndEdit resets the shared reference.
  if (old) old->EndEdit();
  Focused() = Ref<InputField>(this);
  // Update ignores this frame, so input arriving with the activation is not typed into the field.
  m_focusFrame = sceneObject()->engine().clock().frameCount;
}

void InputField::DeactivateInputField() {
  if (isFocused()) EndEdit();
}

void InputField::EndEdit() {
  // Cleared before the event, so a handler may focus another field without that being undone here.
  Focused().reset();
  onEndEdit.Invoke(*this, m_text);
}

void InputField::OnPointerClick(PointerEventData&) { ActivateInputField(); }

void InputField::OnDisable() {
  if (isFocused()) EndEdit();
}

void InputField::Update() {
  if (!isFocused() || sceneObject()->engine().clock().frameCount == m_focusFrame) return;
  const InputState& input = sceneObject()->engine().input();
  bool changed = false;
  if (!input.inputString().empty()) changed = Append(input.inputString());
  for (const std::string& key : input.keysDown()) {
    if (key == "Backspace" && !m_text.empty()) {
      // Steps back over UTF-8 continuation bytes to remove a whole character: a two-byte one after
      // "a" moves cut from 2 to 1.
      size_t cut = m_text.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(m_text[cut]) & 0xC0) == 0x80) --cut;
      m_text.erase(cut);
      changed = true;
    } else if (key == "Return") {
      if (changed) onValueChanged.Invoke(*this, m_text);
      changed = false;
      onSubmit.Invoke(*this, m_text);
      // A submit handler may already have moved the focus; ending again would raise onEndEdit
      // twice.
      if (isFocused()) EndEdit();
      return;
    } else if (key == "Escape") {
      // Escape keeps the typed text and ends the edit without onSubmit.
      if (changed) onValueChanged.Invoke(*this, m_text);
      if (isFocused()) EndEdit();
      return;
    }
  }
  if (changed) onValueChanged.Invoke(*this, m_text);
}

}  // namespace engine
