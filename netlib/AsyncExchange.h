// A resumable chain of asynchronous steps. Owns the step pointer, the operation in flight and the
// first error; decides without a lock which thread runs the next step.
#pragma once

#include <atomic>
#include <exception>
#include <string>

#include "netlib/SlistLinker.h"
#include "platform/io/AsyncResult.h"

namespace NetLib {

class AsyncExchange : public Brindle::List::SlistLinker {
 public:
  // A step finishes the operation that just completed (found in PendingResult), sets Step to its
  // successor and returns the handle of the operation it began with PendingResult as user state,
  // or null when the chain is done. A step must not throw after it has begun an operation.
  using StepFn = io::AsyncResult* (AsyncExchange::*)();

  AsyncExchange();
  ~AsyncExchange() override = default;

  // Step = step, then PerformStep().
  void OnStepStart(StepFn step);
  // Runs steps until one is in flight or the chain ends.
  void PerformStep();
  // The completion callback, on whatever thread completed the operation.
  void OnStepComplete(io::AsyncResult* ar);

  // The completion callback handed to every begin-operation; bound once, here.
  const io::AsyncCallback GeneicCallback;

  // The handle of the operation in flight, later of the one just completed. Its value is the user
  // state of the next begin-operation.
  io::AsyncResult* PendingResult() const { return m_pending.load(std::memory_order_acquire); }
  void* PendingState() const { return PendingResult(); }

  // The first error a step raised; not cleared by the chain (owners clear it before reuse).
  std::exception_ptr Except;
  // Message of Except, or empty.
  std::string ExceptMessage() const;

 protected:
  // Called exactly once when the chain ends, on the thread that ended it.
  virtual void OnStepFinish() = 0;
  // Owners call this between uses (no operation may be in flight).
  void ClearChain();

  StepFn Step = nullptr;

 private:
  std::atomic<io::AsyncResult*> m_pending{nullptr};
};

}  // namespace NetLib
