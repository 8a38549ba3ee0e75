// What the text tests draw through the screenshot renderer: a screen with one canvas, a white
// label of the test font in it, and the lit pixels of a rendered frame in a region.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "platform/engine/Canvas.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/ScreenRenderer.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/ui/Text.h"
#include "tests/support/engine/EngineHarness.h"

namespace gorse::test {

class TextShot {
 public:
  TextShot(EngineHarness& h, engine::Vector2 screen) : m_h(h) {
    h.engine().SetScreenSize(screen);
    m_canvas = h.engine().CreateUIObject("canvas");
    m_canvas->AddComponent<engine::Canvas>();
    renderer.clearColor = {0, 0, 0, 255};
  }
  // A label centred at pos (from the screen's centre) of size, drawn white.
  engine::Text* Label(std::shared_ptr<engine::Font> font, int fontSize, engine::Vector2 pos, engine::Vector2 size) {
    engine::SceneObject* o = m_h.engine().CreateUIObject("label", m_canvas);
    o->rectTransform()->SetAnchoredPosition(pos);
    o->rectTransform()->SetSizeDelta(size);
    auto* t = o->AddComponent<engine::Text>();
    t->font = std::move(font);
    t->fontSize = fontSize;
    t->color = {1, 1, 1, 1};
    return t;
  }
  // Renders a frame; lit() then counts and bounds its pixels of red >= 128 in [x0, x1) x [y0, y1)
  // (rows from the bottom).
  bool Render() {
    m_shot = renderer.Render(m_h.engine());
    return m_shot != nullptr;
  }
  struct Lit {
    int count = 0;
    int minY = 1 << 30, maxY = -1;
    int rows() const { return maxY < minY ? 0 : maxY - minY + 1; }
  };
  Lit lit(int x0, int x1, int y0, int y1) const {
    Lit l;
    for (int y = y0; y < y1 && y < m_shot->height(); ++y)
      for (int x = x0; x < x1 && x < m_shot->width(); ++x)
        if (m_shot->pixels()[static_cast<size_t>(y) * m_shot->width() + x].r >= 128) {
          ++l.count;
          l.minY = std::min(l.minY, y);
          l.maxY = std::max(l.maxY, y);
        }
    return l;
  }

  engine::ScreenRenderer renderer;

 private:
  EngineHarness& m_h;
  engine::SceneObject* m_canvas = nullptr;
  std::shared_ptr<engine::RenderTexture> m_shot;
};

}  // namespace gorse::test
