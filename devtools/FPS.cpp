/*
 * Start looks up the widget once, then Update passes the profiler's rounded rate to Show, which
 * records it in m_fps only after drawing it.
 */
#include "devtools/FPS.h"

#include <fmt/format.h>

#include "devtools/InGameProfiler.h"
#include "platform/engine/Log.h"

engine::Color FPS::ColorFor(int r) {
  if (r >= kGreenFrom) return kGreen;
  if (r < kRedBelow) return kRed;
  return kYellow;
}

void FPS::Start() { _fpsText = sceneObject()->GetComponent<engine::Text>(); }

void FPS::Update() { Show(InGameProfiler::roundFps()); }

void FPS::Show(int r) {
  // m_fps starts at -1, so a first rate of 0 is still drawn.
  if (r == m_fps) return;
  engine::Text* text = _fpsText.get();
  if (text == nullptr) {
    if (!m_warned) engine::Log::Warningf("FPS on \"{}\": no Text on the object to show the frame rate on", sceneObject()->name());
    m_warned = true;
    return;
  }
  _stringBuilder.clear();
  fmt::format_to(std::back_inserter(_stringBuilder), "FPS:{}", r);
  text->text.assign(_stringBuilder);
  text->color = ColorFor(r);
  m_fps = r;
}
