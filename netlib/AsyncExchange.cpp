#include "netlib/AsyncExchange.h"

#include <stdexcept>

namespace NetLib {

AsyncExchange::AsyncExchange() : GeneicCallback([this](io::AsyncResult* ar) { OnStepComplete(ar); }) {}

void AsyncExchange::OnStepStart(StepFn step) {
  Step = step;
  PerformStep();
}

// The hand-over: the starting thread publishes "operation h is in flight" by swapping the previous
// handle p for h; the completing thread publishes "operation h is done" by swapping p for h too.
// Whichever swap comes second fails, and that thread runs the next step. Both swaps are acq_rel so
// that everything the other thread wrote before its swap (the step successor, the operation's result)
// is visible to the thread that continues. Handles of consecutive operations of one owner are
// distinct objects, so p != h always holds and the two swaps cannot both succeed.
void AsyncExchange::PerformStep() {
  for (;;) {
    io::AsyncResult* p = m_pending.load(std::memory_order_acquire);
    io::AsyncResult* h = nullptr;
    try {
      h = (this->*Step)();
    } catch (...) {
      if (!Except) Except = std::current_exception();
      break;
    }
    if (h == nullptr) break;
    if (m_pending.compare_exchange_strong(p, h, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return;  // the completion callback continues the chain
    }
    // The callback already stored h: the operation completed meanwhile; continue here.
  }
  OnStepFinish();
}

void AsyncExchange::OnStepComplete(io::AsyncResult* ar) {
  auto* p = static_cast<io::AsyncResult*>(ar->AsyncState());
  if (m_pending.compare_exchange_strong(p, ar, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return;  // the starting thread has not published yet; it will see ar and continue
  }
  PerformStep();
}

std::string AsyncExchange::ExceptMessage() const {
  if (!Except) return {};
  try {
    std::rethrow_exception(Except);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void AsyncExchange::ClearChain() {
  Step = nullptr;
  Except = nullptr;
  m_pending.store(nullptr, std::memory_order_release);
}

}  // namespace NetLib
