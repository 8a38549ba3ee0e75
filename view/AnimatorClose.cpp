#include "view/AnimatorClose.h"

namespace view {

void AnimatorClose::OnStateExit(engine::Animator& animator, const engine::AnimatorStateInfo& /*state*/, int /*layer*/) {
  animator.SetEnabled(false);
}

}  // namespace view
