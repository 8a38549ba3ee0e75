// AnimatorClose: an animation-state behaviour that switches off the animator which ran its
// state when the state is left (a one-shot panel animation that should stop costing frames).
#pragma once

#include "platform/engine/Animator.h"

namespace view {

class AnimatorClose : public engine::StateMachineBehaviour {
 public:
  void OnStateExit(engine::Animator& animator, const engine::AnimatorStateInfo& state, int layer) override;
};

}  // namespace view
