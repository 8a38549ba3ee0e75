// The manager's side of the request hooks scripts set: made per request record, pumped once per
// frame, finished when the record's response is delivered (main thread only).
#include "net/NetLibManager.h"
#include "platform/engine/Log.h"

namespace net {

using NetLib::HttpRequestCtx;
using NetLib::HttpResponseCtx;

MainThreadHooks* NetLibManager::HooksOf(HttpRequestCtx* reqCtx) {
  if (reqCtx == nullptr || m_requests.count(reqCtx) == 0) return nullptr;
  auto [it, fresh] = m_hooks.try_emplace(reqCtx);
  if (fresh) it->second = MainThreadHooks::Create(*reqCtx);
  return it->second.get();
}

const MainThreadHooks* NetLibManager::FindHooks(const HttpRequestCtx* reqCtx) const {
  auto it = m_hooks.find(reqCtx);
  return it == m_hooks.end() ? nullptr : it->second.get();
}

bool NetLibManager::PrepareSend(HttpRequestCtx* reqCtx) {
  auto it = m_hooks.find(reqCtx);
  if (it == m_hooks.end()) return true;
  auto hooks = it->second;  // the supplier may release the record
  hooks->PrepareSend();
  return true;
}

void NetLibManager::PumpHooks() {
  if (m_hooks.empty()) return;
  // Hooks may release records (and their hooks), make new ones or flush (which pumps again):
  // pump from a batch of our own, whose storage is kept for the next frame.
  std::vector<std::shared_ptr<MainThreadHooks>> batch;
  batch.swap(m_pumpScratch);
  for (auto& [req, hooks] : m_hooks) {
    if (hooks->HasEvents()) batch.push_back(hooks);
  }
  for (auto& hooks : batch) hooks->Pump();
  batch.clear();
  if (m_pumpScratch.capacity() < batch.capacity()) batch.swap(m_pumpScratch);
}

void NetLibManager::FinishHooks(HttpRequestCtx* reqCtx, HttpResponseCtx& resp) {
  if (reqCtx == nullptr) return;
  auto it = m_hooks.find(reqCtx);
  if (it == m_hooks.end()) return;
  RunFinish(it->second, resp);
}

void NetLibManager::RunFinish(const std::shared_ptr<MainThreadHooks>& hooks, HttpResponseCtx& resp) {
  auto keep = hooks;  // the hook may release the record, and with it these hooks
  if (m_scope) m_scope([&] { keep->Finish(resp); });
  else keep->Finish(resp);
}

void NetLibManager::WatchWait(HttpRequestCtx* reqCtx, const std::shared_ptr<NetLib::HttpAsyncResult>& handle) {
  if (!handle || m_destroyed) return;
  auto it = m_hooks.find(reqCtx);
  if (it == m_hooks.end()) return;
  m_waits.push_back({handle.get(), handle, reqCtx, it->second});
}

void NetLibManager::FinishWait(const NetLib::HttpAsyncResult& handle) {
  if (m_waits.empty() || !handle.IsCompleted()) return;
  for (size_t i = 0; i < m_waits.size();) {
    if (m_waits[i].key != &handle) {
      ++i;
      continue;
    }
    WaitedHooks entry = std::move(m_waits[i]);
    m_waits.erase(m_waits.begin() + static_cast<std::ptrdiff_t>(i));
    auto owner = entry.handle.lock();
    if (!owner) continue;  // a handle gone before, at the same address as this one
    auto hooks = entry.hooks.lock();
    // Only the hooks of the use that was waited for: a record released meanwhile has new hooks
    // (or none) even when the pool hands out the same record again.
    auto current = m_hooks.find(entry.reqCtx);
    if (!owner || owner.get() != &handle || !hooks || owner->RespCtx == nullptr || current == m_hooks.end() ||
        current->second != hooks) {
      return;
    }
    RunFinish(hooks, *owner->RespCtx);
    return;
  }
}

void NetLibManager::FinishCompletedWaits() {
  // The finish hooks may wait again, release records or flush: look at the list afresh after each.
  for (size_t i = 0; i < m_waits.size();) {
    auto owner = m_waits[i].handle.lock();
    if (!owner || m_waits[i].hooks.expired()) {
      m_waits.erase(m_waits.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!owner->IsCompleted()) {
      ++i;
      continue;
    }
    FinishWait(*owner);
  }
}

}  // namespace net
