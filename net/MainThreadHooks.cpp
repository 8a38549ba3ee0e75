/*
 * Lets callbacks that must run on the main thread take part in an exchange run by the network
 * thread. The setters store them and Install puts matching thunks on the request record;
 * PrepareSend collects the body before sending. During the exchange OnRead serves those blocks,
 * while OnBegin and OnWrite queue events that Pump later turns into callback calls. Finish drains
 * the queue before the finish callback. m_queuedBytes, shared by both sides, bounds the data
 * waiting.
 */
#include "net/MainThreadHooks.h"

#include <fmt/format.h>

#include <stdexcept>

#include "platform/engine/Log.h"

namespace net {

using NetLib::BufferBlock;
using NetLib::HttpRequestCtx;
using NetLib::HttpResponseCtx;

// Derives from the list's linker, so an event is its own queue node. The block is set for kBlock
// only.
struct MainThreadHooks::Event final : Brindle::List::SlistLinker {
  enum Kind { kBegin, kBlock, kEnd } kind = kBegin;
  std::unique_ptr<BufferBlock> block;
};

// The host-side hooks on the record. Named types, so that a hook already installed is recognised
// (std::function::target) and a file hook installed before is kept and run first.
struct MainThreadHooks::BeginThunk {
  // Each thunk shares ownership, so the hooks stay alive while the record still holds one of them.
  std::shared_ptr<MainThreadHooks> hooks;
  std::function<void(HttpRequestCtx&)> before;
  void operator()(HttpRequestCtx& r) const {
    if (before) before(r);
    hooks->OnBegin();
  }
};
struct MainThreadHooks::ReadThunk {
  std::shared_ptr<MainThreadHooks> hooks;
  std::unique_ptr<BufferBlock> operator()() const { return hooks->OnRead(); }
};
struct MainThreadHooks::WriteThunk {
  std::shared_ptr<MainThreadHooks> hooks;
  void operator()(std::unique_ptr<BufferBlock> block) const { hooks->OnWrite(std::move(block)); }
};

std::shared_ptr<MainThreadHooks> MainThreadHooks::Create(HttpRequestCtx& req) {
  return std::shared_ptr<MainThreadHooks>(new MainThreadHooks(req));
}

MainThreadHooks::~MainThreadHooks() { Discard(); }

void MainThreadHooks::Discard() {
  for (Brindle::List::SlistLinker* m = m_events.Flush(); m;) {
    Brindle::List::SlistLinker* next = m->Next;
    delete static_cast<Event*>(m);
    m = next;
  }
  // The waiting blocks are gone, so their bytes must no longer count against the limit in OnWrite.
  m_queuedBytes.store(0, std::memory_order_release);
}

bool MainThreadHooks::Settable(const char* what) const {
  if (!m_req->InFlight()) return true;
  engine::Log::Errorf("NetLib.HttpRequestCtx.{}: request {} (id {}) is on its way; not changed", what, m_req->Url,
                      m_req->MessageId);
  return false;
}

bool MainThreadHooks::SetBegin(BeginFn fn) {
  if (!Settable("BeginCallback")) return false;
  m_begin = std::move(fn);
  Install();
  return true;
}
bool MainThreadHooks::SetRead(ReadFn fn) {
  if (!Settable("ReadCallback")) return false;
  m_read = std::move(fn);
  Install();
  return true;
}
bool MainThreadHooks::SetWrite(WriteFn fn) {
  if (!Settable("WriteCallback")) return false;
  m_write = std::move(fn);
  Install();
  return true;
}
bool MainThreadHooks::SetFinish(FinishFn fn) {
  if (!Settable("FinishCallback")) return false;
  m_finish = std::move(fn);
  return true;
}

void MainThreadHooks::Install() {
  auto self = shared_from_this();
  // OnBegin tests this flag and leaves m_begin itself to Pump on the main thread.
  m_wantBegin = static_cast<bool>(m_begin);
  // The begin hook also restarts the body supplier's blocks for each attempt.
  if ((m_begin || m_read) && m_req->BeginCallback.target<BeginThunk>() == nullptr) {
    m_req->BeginCallback = BeginThunk{self, std::move(m_req->BeginCallback)};
  }
  // Without a callback, only a thunk of this class is removed; a hook that someone else put on the
  // record stays.
  if (m_read) m_req->ReadCallback = ReadThunk{self};
  else if (m_req->ReadCallback.target<ReadThunk>() != nullptr) m_req->ReadCallback = nullptr;
  if (m_write) m_req->WriteCallback = WriteThunk{self};
  else if (m_req->WriteCallback.target<WriteThunk>() != nullptr) m_req->WriteCallback = nullptr;
}

// Runs the read callback to its end up front, so OnRead never has to call it. No value ends the
// body; too many calls, too many bytes or an exception make it an error.
void MainThreadHooks::PrepareSend() {
  // Hooks replaced since (a file upload set later) no longer read from here.
  if (!m_read || m_req->InFlight() || m_req->ReadCallback.target<ReadThunk>() == nullptr) return;
  m_body.clear();
  m_readError.clear();
  int64_t total = 0;
  for (int64_t calls = 0;; ++calls) {
    // Empty pieces add no bytes, so only this cap stops a callback that returns them forever.
    if (calls >= kMaxReadCalls) {
      m_readError = fmt::format("ReadCallback did not end the body within {} calls", kMaxReadCalls);
      break;
    }
    std::optional<std::string> piece;
    try {
      piece = m_read();
    } catch (const std::exception& e) {
      m_readError = std::string("ReadCallback failed: ") + e.what();
      break;
    }
    if (!piece) break;
    if (piece->empty()) continue;  // an empty block would end a chunked body early
    total += static_cast<int64_t>(piece->size());
    if (total > kMaxBodyBytes) {
      m_readError = fmt::format("ReadCallback supplied more than {} bytes", kMaxBodyBytes);
      break;
    }
    m_body.push_back(BufferBlock::CopyOf(*piece));
  }
  // A partial body is dropped, but the error text stays: OnRead throws it, so the exchange does
  // not take the body for an empty one.
  if (!m_readError.empty()) {
    m_body.clear();
    engine::Log::Errorf("NetLib.HttpRequestCtx: {} (request {}, id {})", m_readError, m_req->Url, m_req->MessageId);
  }
}

void MainThreadHooks::OnBegin() {
  // Must come before the early return: a request with a read callback but no begin callback also
  // has to start again at its first block.
  m_nextBlock = 0;
  if (!m_wantBegin) return;
  auto* e = new Event;
  e->kind = Event::kBegin;
  m_events.ChainQueue(e);
}

std::unique_ptr<BufferBlock> MainThreadHooks::OnRead() {
  if (!m_readError.empty()) throw std::runtime_error(m_readError);
  if (m_nextBlock >= m_body.size()) return nullptr;
  // The blocks stay here for a retry: the request sends views of them.
  const BufferBlock& b = *m_body[m_nextBlock++];
  return std::make_unique<BufferBlock>(b.Data(), b.Bytes);
}

void MainThreadHooks::OnWrite(std::unique_ptr<BufferBlock> block) {
  auto* e = new Event;
  if (block) {
    // fetch_add returns the old value, so the block's size is added again to get the new total:
    // 100 waiting plus a block of 20 gives 120. A refused block is subtracted again, as it never
    // enters the queue.
    const int64_t waiting = m_queuedBytes.fetch_add(block->Bytes, std::memory_order_acq_rel) + block->Bytes;
    if (waiting > kMaxQueuedBytes) {
      m_queuedBytes.fetch_sub(block->Bytes, std::memory_order_acq_rel);
      delete e;
      throw std::runtime_error(
          fmt::format("the script's WriteCallback fell behind: more than {} bytes waiting for the main thread", kMaxQueuedBytes));
    }
    e->kind = Event::kBlock;
    e->block = std::move(block);
  } else {
    // A null block marks the end of the body; Pump passes it on as m_write(nullptr).
    e->kind = Event::kEnd;
  }
  m_events.ChainQueue(e);
}

void MainThreadHooks::Pump() {
  auto self = shared_from_this();  // a hook may release the record, and with it these hooks
  for (Brindle::List::SlistLinker* m = m_events.Flush(); m;) {
    Brindle::List::SlistLinker* next = m->Next;
    std::unique_ptr<Event> e(static_cast<Event*>(m));
    m = next;
    // Counted off before the callback runs, so the bytes are released even when it throws or when
    // no write callback is set.
    if (e->kind == Event::kBlock) m_queuedBytes.fetch_sub(e->block->Bytes, std::memory_order_acq_rel);
    try {
      if (e->kind == Event::kBegin && m_begin) m_begin();
      if (e->kind == Event::kBlock && m_write) m_write(e->block.get());
      if (e->kind == Event::kEnd && m_write) m_write(nullptr);
    } catch (const std::exception& ex) {
      // The exchange is the network thread's: a failing hook here cannot end it any more.
      engine::Log::Errorf("NetLib.HttpRequestCtx: a hook of request {} failed: {}", m_req->Url, ex.what());
    }
  }
}

void MainThreadHooks::Finish(HttpResponseCtx& resp) {
  auto self = shared_from_this();
  // Events still queued run first, so the write callback has seen those blocks before the finish
  // callback gets the response.
  Pump();
  if (!m_finish) return;
  FinishFn fn = m_finish;  // the hook may replace itself
  try {
    fn(resp);
  } catch (const std::exception& e) {
    // A failing finish callback is recorded in the response itself, replacing its result code and
    // message, and does not reach the caller as an exception.
    resp.Rcode = NetLib::ResultCode::Except;
    resp.ErrorMsg = std::string("FinishCallback failed: ") + e.what();
  }
}

}  // namespace net
