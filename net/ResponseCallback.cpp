#include "net/ResponseCallback.h"

#include <mutex>
#include <unordered_set>

namespace net {

namespace {
// The live callbacks, so that a UserCtx holding some other object is never mistaken for one.
std::mutex g_mutex;
std::unordered_set<const void*>& Live() {
  static auto* live = new std::unordered_set<const void*>();
  return *live;
}
}  // namespace

ResponseCallback::ResponseCallback() {
  std::lock_guard lock(g_mutex);
  Live().insert(this);
}

ResponseCallback::~ResponseCallback() {
  std::lock_guard lock(g_mutex);
  Live().erase(this);
}

ResponseCallback* AsResponseCallback(const std::shared_ptr<void>& userCtx) {
  if (!userCtx) return nullptr;
  std::lock_guard lock(g_mutex);
  // UserCtx always holds the most-derived object's address for callbacks made by net; the set
  // holds base addresses, equal for the single-inheritance classes here.
  return Live().count(userCtx.get()) != 0 ? static_cast<ResponseCallback*>(userCtx.get()) : nullptr;
}

}  // namespace net
