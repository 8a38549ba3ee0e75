// Particle systems as simulation without drawing: emission at a rate for a duration (looping or
// not), particles that live a fixed time, play / stop / pause / clear, children played along.
// The particle count is bounded by maxParticles. Main thread.
#pragma once

#include <vector>

#include "platform/engine/Component.h"

namespace engine {

class ParticleSystem : public Cloneable<ParticleSystem> {
 public:
  float duration = 5;
  bool loop = true;
  bool playOnAwake = true;
  float startLifetime = 5;
  float emissionRate = 10;  // particles per second
  int maxParticles = 1000;  // clamped to kParticleCap

  static constexpr int kParticleCap = 100000;

  void Play(bool withChildren = true);
  // Stops emitting; live particles run out (or go at once with clear).
  void Stop(bool withChildren = true, bool clear = false);
  void Pause(bool withChildren = true);
  void Clear(bool withChildren = true);
  bool isPlaying() const { return m_playing; }
  bool isPaused() const { return m_paused; }
  bool isStopped() const { return !m_playing && !m_paused && m_ages.empty(); }
  bool isEmitting() const { return m_playing && (loop || m_time < duration); }
  int particleCount() const { return int(m_ages.size()); }
  float time() const { return m_time; }
  // Advances the simulation (what Update does with the frame's time).
  void Simulate(float seconds);
  std::string TypeName() const override { return "ParticleSystem"; }

 protected:
  void Start() override;
  void Update() override;

 private:
  template <typename F>
  void Each(bool withChildren, F&& f);
  bool m_playing = false;
  bool m_paused = false;
  float m_time = 0;
  float m_emitCarry = 0;
  std::vector<float> m_ages;
};

}  // namespace engine
