// Animators as state machines: named states with a length, an optional state to move to when
// a state ends, and behaviours told when a state is entered and left. A disabled animator does
// not advance. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Component.h"

namespace engine {

class Animator;

struct AnimatorStateInfo {
  std::string name;
  float length = 0;
  float normalizedTime = 0;  // 1 at the end of one play, beyond for loops
  bool loop = false;
  bool IsName(std::string_view n) const { return name == n; }
};

class StateMachineBehaviour {
 public:
  virtual ~StateMachineBehaviour() = default;
  virtual void OnStateEnter(Animator& /*animator*/, const AnimatorStateInfo& /*state*/, int /*layer*/) {}
  virtual void OnStateExit(Animator& /*animator*/, const AnimatorStateInfo& /*state*/, int /*layer*/) {}
};

struct AnimatorState {
  std::string name;
  float length = 1;   // seconds
  bool loop = false;
  std::string next;   // entered when a non-looping play ends; empty: stay at the end
  std::vector<std::shared_ptr<StateMachineBehaviour>> behaviours;
};

class Animator : public Cloneable<Animator> {
 public:
  std::vector<AnimatorState> states;
  std::string defaultState;  // entered when first enabled; empty: the first state
  float speed = 1;

  // Leaves the current state (its behaviours' OnStateExit) and enters the named one. False,
  // with a warning, for a state the animator does not have.
  bool Play(std::string_view state, float normalizedTime = 0);
  AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer = 0) const;
  bool hasState() const { return m_current >= 0; }
  // Advances by seconds (what Update does with the frame's time).
  void Advance(float seconds);
  std::string TypeName() const override { return "Animator"; }

 protected:
  void OnEnable() override;
  void Update() override;

 private:
  int Find(std::string_view name) const;
  void Enter(int index, float normalizedTime);
  int m_current = -1;
  float m_time = 0;  // seconds into the current state
};

}  // namespace engine
