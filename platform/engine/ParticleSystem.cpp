// Emission and ageing of particles.
#include "platform/engine/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"

namespace engine {

// Runs particle systems as lists of ages without drawing. The control calls set the playing and
// paused flags on one system or, through a depth-first walk, on every system below it too, while
// Update hands the clock's delta to Simulate. Simulate ages and removes particles before it looks
// at m_playing, so a stopped system still runs out. Paused is set just while playing, so a paused
// system is also a playing one.
template <typename F>
void ParticleSystem::Each(bool withChildren, F&& f) {
  f(*this);
  if (!withChildren || !sceneObject()) return;
  std::vector<SceneObject*> stack(sceneObject()->children().begin(), sceneObject()->children().end());
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    stack.pop_back();
    if (auto* p = o->GetComponent<ParticleSystem>()) f(*p);
    stack.insert(stack.end(), o->children().begin(), o->children().end());
  }
}

void ParticleSystem::Play(bool withChildren) {
  Each(withChildren, [](ParticleSystem& p) {
    if (!p.m_playing || p.m_paused) {
      // Resuming from a pause keeps the time and the carry; a start from stopped resets both.
      if (!p.m_paused) p.m_time = 0, p.m_emitCarry = 0;
      p.m_playing = true;
      p.m_paused = false;
    }
  });
}

void ParticleSystem::Stop(bool withChildren, bool clear) {
  Each(withChildren, [clear](ParticleSystem& p) {
    p.m_playing = false;
    p.m_paused = false;
    if (clear) p.m_ages.clear();
  });
}

void ParticleSystem::Pause(bool withChildren) {
  Each(withChildren, [](ParticleSystem& p) {
    if (p.m_playing) p.m_paused = true;
  });
}

void ParticleSystem::Clear(bool withChildren) {
  Each(withChildren, [](ParticleSystem& p) { p.m_ages.clear(); });
}

void ParticleSystem::Start() {
  if (playOnAwake) Play(false);
}

void ParticleSystem::Update() { Simulate(float(TimeState::ToSeconds(engine().clock().deltaNs))); }

void ParticleSystem::Simulate(float seconds) {
  if (m_paused || !(seconds > 0) || !std::isfinite(seconds)) return;
  for (float& age : m_ages) age += seconds;
  float life = std::max(startLifetime, 0.f);
  std::erase_if(m_ages, [life](float age) { return age >= life; });
  if (!m_playing) return;
  float emitFor = seconds;
  // A one-shot emits just for the part of the step inside duration: at time 4.9 of 5, a 0.25 s
  // step emits for 0.1 s.
  if (!loop) emitFor = std::clamp(duration - m_time, 0.f, seconds);
  m_time += seconds;
  if (loop && duration > 0) m_time = std::fmod(m_time, duration);
  m_emitCarry += std::max(emissionRate, 0.f) * emitFor;
  int cap = std::clamp(maxParticles, 0, kParticleCap);
  // The leftover fraction waits for the next step: rate 10 over 0.25 s gives 2.5, so 2 are due now
  // and 0.5 is carried.
  auto n = int64_t(std::floor(m_emitCarry));
  m_emitCarry -= float(n);
  // Particles above the cap are dropped, not owed. When maxParticles was lowered below the live
  // count n is negative and the loop adds none.
  n = std::min<int64_t>(n, cap - int64_t(m_ages.size()));
  for (int64_t i = 0; i < n; ++i) m_ages.push_back(0);
  // A one-shot system is done when it has emitted everything and the last particle is gone.
  if (!loop && m_time >= duration && m_ages.empty()) m_playing = false;
}

}  // namespace engine
