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
  auto hooks = it->second;
  if (m_scope) m_scope([&] { hooks->Finish(resp); });
  else hooks->Finish(resp);
}

}  // namespace net
