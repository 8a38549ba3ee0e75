// State changes and time of animators.
#include "platform/engine/Animator.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace engine {

int Animator::Find(std::string_view name) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return int(i);
  return -1;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int) const {
  // The index is checked on each call because states is public and may have shrunk since the state
  // was entered.
  if (m_current < 0 || size_t(m_current) >= states.size()) return {};
  const AnimatorState& s = states[size_t(m_current)];
  // Time is not wrapped for loops, so 5 s into a 2 s loop reports 2.5. A state without length
  // counts as finished.
  return {s.name, s.length, s.length > 0 ? m_time / s.length : 1.f, s.loop};
}

// The exit callbacks run while the old state is still current. The new state and its time are set
// before the enter callbacks, so a behaviour that queries the animator there sees the state being
// entered.
void Animator::Enter(int index, float normalizedTime) {
  if (m_current >= 0 && size_t(m_current) < states.size()) {
    AnimatorStateInfo info = GetCurrentAnimatorStateInfo();
    // A copy: a behaviour may change the state list or disable the animator.
    auto behaviours = states[size_t(m_current)].behaviours;
    for (auto& b : behaviours)
      if (b) b->OnStateExit(*this, info, 0);
  }
  // Checked only after the exit callbacks, since they may have changed the list that index points
  // into.
  if (index < 0 || size_t(index) >= states.size()) return;
  m_current = index;
  float len = states[size_t(index)].length;
  // A fraction of the length becomes seconds: 0.5 of a 4 s state starts at 2 s. Negative and
  // non-finite values start at 0.
  m_time = std::isfinite(normalizedTime) ? std::max(0.f, normalizedTime) * len : 0.f;
  AnimatorStateInfo info = GetCurrentAnimatorStateInfo();
  auto behaviours = states[size_t(index)].behaviours;
  for (auto& b : behaviours)
    if (b) b->OnStateEnter(*this, info, 0);
}

bool Animator::Play(std::string_view state, float normalizedTime) {
  int i = Find(state);
  // An unknown name returns before Enter, so the current state plays on and gets no OnStateExit.
  if (i < 0) {
    Log::Warningf("Animator on \"{}\": no state \"{}\"", sceneObject() ? sceneObject()->name() : "", state);
    return false;
  }
  Enter(i, normalizedTime);
  return true;
}

void Animator::OnEnable() {
  // Enabling again keeps the state and time already reached; only an animator without a state
  // enters one.
  if (m_current >= 0 || states.empty()) return;
  int i = defaultState.empty() ? 0 : Find(defaultState);
  // A default name that matches no state falls back to the first state.
  Enter(i < 0 ? 0 : i, 0);
}

void Animator::Update() { Advance(float(TimeState::ToSeconds(engine().clock().deltaNs))); }

void Animator::Advance(float seconds) {
  if (!enabled()) return;
  if (m_current < 0) OnEnable();  // states given after the animator was enabled
  // Written as a negated comparison so that NaN is rejected along with zero and negative steps.
  if (m_current < 0 || !(seconds > 0) || !std::isfinite(seconds)) return;
  m_time += seconds * speed;
  // At most one transition per advance, so a chain of zero-length states cannot spin.
  const AnimatorState& s = states[size_t(m_current)];
  if (!s.loop && m_time >= s.length && !s.next.empty()) {
    int next = Find(s.next);
    // The next state starts at 0 and the overshoot is dropped: a 1 s state advanced to 1.2 s does
    // not pass on the 0.2 s. If the name is not found, the animator stays in the ended state.
    if (next >= 0) Enter(next, 0);
  }
}

}  // namespace engine
