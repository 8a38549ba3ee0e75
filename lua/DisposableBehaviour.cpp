/*
 * Tracks every existing DisposableBehaviour in one shared list, joined on construction and left on
 * destruction.
 */
#include "lua/DisposableBehaviour.h"

#include <algorithm>

namespace {
std::vector<DisposableBehaviour*>& Live() {
  static std::vector<DisposableBehaviour*> live;
  return live;
}
}  // namespace

DisposableBehaviour::DisposableBehaviour() { Live().push_back(this); }
// An implicit copy constructor would leave copies out of the list.
DisposableBehaviour::DisposableBehaviour(const DisposableBehaviour& other) : engine::Component(other) { Live().push_back(this); }

DisposableBehaviour::~DisposableBehaviour() { std::erase(Live(), this); }

// Returns the list itself, so creating or destroying one mid-loop invalidates iterators.
const std::vector<DisposableBehaviour*>& DisposableBehaviour::All() { return Live(); }
