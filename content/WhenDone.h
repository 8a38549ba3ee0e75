// Completion callbacks that do not own the operation they wait for.
#pragma once

#include <memory>
#include <utility>

#include "platform/engine/AsyncOperation.h"

namespace content_detail {

// Whoever completes an operation (the posted completion, a worker's result) holds it until then.
// A callback that captured the operation too would keep it, and everything the callback holds,
// alive for ever once that completion is dropped (an engine shut down with the completion still
// queued): the callback reads the operation from its argument instead. It then simply never runs
// after shutdown, and nothing is left behind.
template <typename Op, typename F>
void WhenDone(const std::shared_ptr<Op>& op, F f) {
  op->OnCompleted([f = std::move(f)](engine::AsyncOperation& done) mutable { f(static_cast<Op&>(done)); });
}

}  // namespace content_detail
