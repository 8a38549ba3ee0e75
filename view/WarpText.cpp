/*
 * Edits the character quads of a text mesh every frame. Awake picks the text, Start records its
 * alpha as the fade target and hides it, and Update adds the frame time to m_fDuration before
 * UpdateShow rebuilds the mesh and works on the letters due by then. Elapsed time alone decides
 * the fade, so nothing is stored per letter between frames.
 */
#include "view/WarpText.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Time.h"

namespace view {
namespace {

constexpr double kDegreesPerRadian = 57.29578;
// Letters that reach their step exactly must not lose a unit of alpha to the last bit of a
// double: the truncation is taken this much above the value.
constexpr double kAlphaSlack = 1e-6;

// Turns counter-clockwise about the origin for positive degrees, so the caller subtracts its pivot
// first; (1, 0) turned by 90 gives (0, 1).
engine::Vector3 Rotated(engine::Vector3 v, double degrees) {
  const double r = degrees / kDegreesPerRadian, c = std::cos(r), s = std::sin(r);
  return {float(c * v.x - s * v.y), float(s * v.x + c * v.y), v.z};
}

}  // namespace

engine::AnimationCurve WarpText::DefaultCurve() {
  return engine::AnimationCurve({{0, 0, 0, 0}, {0.25f, 2, 0, 0}, {0.5f, 0, 0, 0}, {0.75f, 2, 0, 0}, {1, 0, 0, 0}});
}

void WarpText::Awake() {
  // A text set from another object is kept; otherwise the lookup runs again, so a copy finds its
  // own text.
  if (!m_text || m_textOnSelf) {
    m_text = engine::Ref<engine::TextMeshText>(sceneObject()->GetComponent<engine::TextMeshText>());
    m_textOnSelf = true;
  }
}

void WarpText::SetTextComponent(engine::TextMeshText* text) {
  m_text = engine::Ref<engine::TextMeshText>(text);
  m_textOnSelf = text && text->sceneObject() == sceneObject();
}

void WarpText::Start() {
  engine::TextMeshText* text = m_text.get();
  if (!m_bShowLetterByLetter || !text) return;
  // Has to be read before the alpha is zeroed; an alpha of 0.5 gives 127.5.
  m_fTargetOpacity = double(text->color.a) * 255.0;
  text->color.a = 0;
}

void WarpText::Update() {
  m_fDuration += engine::TimeState::ToSeconds(engine().clock().deltaNs);
  UpdateShow();
}

void WarpText::UpdateShow() {
  engine::TextMeshText* text = m_text.get();
  if (!text || (m_fCurveScale == 0 && !m_bShowLetterByLetter)) return;
  m_vertexCurve.preWrapMode = engine::WrapMode::ClampForever;
  m_vertexCurve.postWrapMode = engine::WrapMode::ClampForever;
  text->ForceMeshUpdate();
  std::vector<engine::TextMeshCharacter>& chars = text->EditableCharacters();

  int64_t n = static_cast<int64_t>(chars.size());
  const double shownFor = m_fDuration - m_fFirstLetterDelay;
  // At 0.15 s past the first delay, a step of 0.1 gives ceil(1.5), so 2 letters.
  if (m_bShowLetterByLetter) {
    // A delay of 0 or less shows every letter as soon as the first may show.
    double letters = m_fLetterByLetterDelay > 0 ? std::ceil(shownFor / m_fLetterByLetterDelay - kAlphaSlack)
                                                : (shownFor > 0 ? double(n) : 0.0);
    if (!(letters > 0)) return;
    // Compared as doubles first, so a huge count is never cast to an integer.
    n = std::min<int64_t>(n, letters >= double(n) ? n : static_cast<int64_t>(letters));
  }

  const engine::TextMeshBounds bounds = text->bounds();
  const float x0 = bounds.min.x, w = bounds.max.x - bounds.min.x;
  // A text without width has nothing to bend along (and would divide by it).
  const bool bend = m_fCurveScale != 0 && w > 0 && std::isfinite(w);
  const double target = std::clamp(m_fTargetOpacity, 0.0, 255.0);

  for (int64_t i = 0; i < n; ++i) {
    engine::TextMeshCharacter& ch = chars[size_t(i)];
    if (!ch.isVisible) continue;
    if (m_bShowLetterByLetter) {
      // With the default times and a target of 255, shownFor 0.15 gives letter 0 an alpha of 153
      // and letter 1 an alpha of 51. Invisible characters still use up their step.
      double since = shownFor - m_fLetterByLetterDelay * double(i);
      double alpha = m_fOneLetterFadeInDt > 0 ? target * since / m_fOneLetterFadeInDt : (since >= 0 ? target : 0.0);
      alpha = std::clamp(std::trunc(std::min(target, alpha) + kAlphaSlack), 0.0, 255.0);
      ch.color.a = float(alpha / 255.0);
    }
    if (!bend) continue;
    const engine::Vector3 pivot{(ch.bottomLeft.x + ch.topRight.x) / 2, ch.baseLine, 0};
    const float t = (pivot.x - x0) / w;
    const float y = m_vertexCurve.Evaluate(t) * m_fCurveScale;
    const float y2 = m_vertexCurve.Evaluate(t + 0.0001f) * m_fCurveScale;
    const double tx = double(x0) + double(w) * (double(t) + 0.0001) - pivot.x, ty = double(y2) - double(y);
    const double len = std::hypot(tx, ty);
    double angle = len > 0 ? std::acos(std::clamp(tx / len, -1.0, 1.0)) * kDegreesPerRadian : 0.0;
    // acos carries no sign, so a slope falling at 45 degrees turns by 315; a flat one turns by
    // 360, which changes nothing.
    const double rotation = ty > 0 ? angle : 360.0 - angle;
    for (engine::Vector3* v : {&ch.bottomLeft, &ch.topLeft, &ch.topRight, &ch.bottomRight}) {
      engine::Vector3 local = *v - pivot;
      // Turning comes before lifting, so the lift stays vertical.
      engine::Vector3 moved = Rotated(local, rotation);
      moved.y += y;
      *v = moved + pivot;
    }
  }
}

}  // namespace view
