// The base of script-bound components: one operation, LuaDispose, run when the component is
// destroyed and by the Lua manager's shutdown. Keeps the set of live instances so that the
// shutdown reaches every one, active or not. Main thread only.
#pragma once

#include <vector>

#include "platform/engine/Component.h"

class DisposableBehaviour : public engine::Component {
 public:
  DisposableBehaviour();
  ~DisposableBehaviour() override;

  virtual void LuaDispose() = 0;

  // Every live instance, in creation order.
  static const std::vector<DisposableBehaviour*>& All();

 protected:
  // A copy (Instantiate) is a live instance of its own.
  DisposableBehaviour(const DisposableBehaviour& other);
  void OnDestroy() override { LuaDispose(); }
};
