// The request hooks a script sets (begin, body supplier, body receiver, finish), run on the main
// thread only: what the network thread would have handed them is queued here and given to them
// in the per-frame step; the body supplier is asked for the whole body before the record is sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netlib/BufferBlock.h"
#include "netlib/FlushQueue.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"

namespace net {

class MainThreadHooks : public std::enable_shared_from_this<MainThreadHooks> {
 public:
  // Each attempt of the request began (a retry begins again).
  using BeginFn = std::function<void()>;
  // The next piece of the body; nothing ends it. A throw ends the request like a transport error.
  using ReadFn = std::function<std::optional<std::string>()>;
  // Each received block (lent for the call), then null once at the end.
  using WriteFn = std::function<void(const NetLib::BufferBlock*)>;
  // At delivery, before the response callback; a throw turns the result into Except.
  using FinishFn = std::function<void(NetLib::HttpResponseCtx&)>;

  // Received bytes a slow main thread may leave waiting before the download fails, and the
  // largest body a supplier may give: both bound what a request can hold in memory.
  static constexpr int64_t kMaxQueuedBytes = int64_t{16} << 20;
  static constexpr int64_t kMaxBodyBytes = int64_t{64} << 20;
  static constexpr int64_t kMaxReadCalls = 1 << 20;

  static std::shared_ptr<MainThreadHooks> Create(NetLib::HttpRequestCtx& req);
  ~MainThreadHooks();
  MainThreadHooks(const MainThreadHooks&) = delete;
  MainThreadHooks& operator=(const MainThreadHooks&) = delete;

  // --- main thread; not while the record is on its way (logged and refused then) ---
  bool SetBegin(BeginFn fn);
  bool SetRead(ReadFn fn);
  bool SetWrite(WriteFn fn);
  bool SetFinish(FinishFn fn);
  bool HasBegin() const { return static_cast<bool>(m_begin); }
  bool HasRead() const { return static_cast<bool>(m_read); }
  bool HasWrite() const { return static_cast<bool>(m_write); }
  bool HasFinish() const { return static_cast<bool>(m_finish); }

  // Before Send: takes the whole body from the supplier. An error of the supplier is kept and
  // ends the request when it runs (as a transport error would).
  void PrepareSend();
  // True when events wait for Pump (a racy glance: one may be arriving right now).
  bool HasEvents() const { return !m_events.IsIdle(); }
  // Hands every queued event to its hook, oldest first.
  void Pump();
  // The response is being delivered: the last events, then the finish hook.
  void Finish(NetLib::HttpResponseCtx& resp);

  // For tests: bytes received and not yet handed to the script.
  int64_t QueuedBytes() const { return m_queuedBytes.load(std::memory_order_acquire); }

 private:
  explicit MainThreadHooks(NetLib::HttpRequestCtx& req) : m_req(&req) {}
  struct Event;
  struct BeginThunk;
  struct ReadThunk;
  struct WriteThunk;
  bool Settable(const char* what) const;
  void Install();
  void Discard();
  // --- network thread (the thunks) ---
  void OnBegin();
  std::unique_ptr<NetLib::BufferBlock> OnRead();
  void OnWrite(std::unique_ptr<NetLib::BufferBlock> block);

  NetLib::HttpRequestCtx* m_req;
  BeginFn m_begin;
  ReadFn m_read;
  WriteFn m_write;
  FinishFn m_finish;
  // Read by the network thread: set on the main thread before the record is sent (the send's
  // hand-off orders them), never while it is on its way.
  bool m_wantBegin = false;
  std::vector<std::unique_ptr<NetLib::BufferBlock>> m_body;
  std::string m_readError;
  size_t m_nextBlock = 0;  // network thread: the next body block of this attempt
  Brindle::List::FlushQueue<Brindle::List::SlistLinker> m_events;
  std::atomic<int64_t> m_queuedBytes{0};
};

}  // namespace net
