#include "platform/engine/ui/Graphics.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"

namespace engine {

size_t CodePointCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool Image::SetFillAmount(float amount) {
  if (std::isnan(amount)) return false;
  m_fillAmount = std::clamp(amount, 0.f, 1.f);
  return true;
}

void Image::SetNativeSize() {
  if (!sprite || sceneObject() == nullptr) return;
  if (RectTransform* rt = sceneObject()->rectTransform()) rt->SetSize({sprite->width, sprite->height});
}

float Text::preferredWidth() const {
  size_t widest = 0;
  size_t start = 0;
  std::string_view all(text);
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    widest = std::max(widest, CodePointCount(all.substr(start, end - start)));
    start = end + 1;
  }
  return static_cast<float>(widest) * static_cast<float>(fontSize) * 0.5f;
}

float Text::preferredHeight() const {
  if (text.empty()) return 0;
  size_t lines = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return static_cast<float>(lines) * static_cast<float>(fontSize) * 1.2f;
}

}  // namespace engine
