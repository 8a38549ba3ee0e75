/*
 * Carries one HTTP request between caller threads and curl's callbacks. The caller sets options,
 * then issues operations through Begin, one at a time; the driver side brings in headers and body
 * bytes and fetches upload data. Both sides change the shared state under m_mutex, ask
 * TryCompleteLocked whether the pending operation can now finish, and call Deliver after
 * unlocking. The phase moves from Configuring through Queued and Running to Done. A direction with
 * no data or no room is paused in curl, and RequestUnpauseLocked asks for it to be resumed.
 */
#include "platform/io/detail/Transfer.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include <asio/defer.hpp>

#include "platform/io/detail/CurlError.h"
#include "platform/io/detail/CurlMulti.h"

namespace io::detail {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Slots are reused, so each result field is cleared here; otherwise an operation could report the
// error or byte count of an earlier one.
void OpSlot::Start(OpKind newKind, const AsyncCallback& newCallback, void* state) {
  Arm(state);
  kind = newKind;
  callback = newCallback;
  error.reset();
  writeData = {};
  writeDone = 0;
  readInto = {};
  readCount = 0;
  response.reset();
}

// The parser's caps are read through m_multi because the `multi` parameter has been moved from by
// then. The pooled handle's profile is kept beside it, as it describes the options still set on
// that handle.
Transfer::Transfer(std::shared_ptr<CurlMulti> multi, std::string method, std::string url, EndpointKey endpoint)
    : m_multi(std::move(multi)), m_method(std::move(method)), m_url(std::move(url)), m_endpoint(std::move(endpoint)),
      m_parser(m_multi->Options().maxHeaderBytes, m_multi->Options().maxHeaderCount) {
  const CurlMulti::PooledEasy pooled = m_multi->TakeEasy();
  m_easy.reset(pooled.easy);
  m_easyProfile = pooled.profile;
}

Transfer::~Transfer() {
  // Out of the multi by now (it holds a reference while the handle is in curl): the handle goes
  // back to the client's pool instead of being freed, saving curl's per-handle set-up next time.
  // Only a transfer that ran to its end without a pause or an abort hands its options on; any
  // other handle is reset, so that no state of an interrupted transfer reaches the next one.
  const bool clean = m_bodyDone && !m_aborted && !m_failure && !m_everPaused;
  m_multi->ReturnEasy(m_easy.release(), clean ? m_easyProfile : 0);
}

// ---------------------------------------------------------------- configuration (caller thread)

namespace {
void RequireConfiguring(bool configuring, std::string_view what, const std::string& url) {
  if (!configuring)
    throw HttpException(HttpError{HttpErrorKind::Usage, 0, std::string(what) + " after the request started", url, nullptr});
}
}  // namespace

// Names are compared without regard to case and a repeated name replaces the value, so setting
// "accept" after "Accept" leaves one header, spelled as it was first.
void Transfer::SetHeader(std::string_view name, std::string_view value) {
  // A line break would let a header smuggle more header lines (or a second request) onto the wire.
  if (name.empty() || !std::none_of(name.begin(), name.end(), [](char c) { return c == ':' || c == '\r' || c == '\n' || c == ' ' || c == '\t'; }) ||
      !std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }))
    throw HttpException(MakeError(HttpErrorKind::Usage, "Invalid request header '" + std::string(name) + "'"));
  std::lock_guard lock(m_mutex);
  RequireConfiguring(m_phase == Phase::Configuring, "SetHeader", m_url);
  for (auto& [key, existing] : m_headers) {
    if (EqualsNoCase(key, name)) {
      existing = value;
      return;
    }
  }
  m_headers.emplace_back(name, value);
}

void Transfer::SetConnectTo(std::string_view address) {
  std::string_view bare = address;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  in6_addr v6{};
  // A colon marks the address as IPv6, which must then parse as such: "::1" passes and "host:80"
  // is refused. Anything else may hold only host name or IPv4 characters.
  bool valid = !bare.empty() && (bare.find(':') != std::string_view::npos
                                     ? inet_pton(AF_INET6, std::string(bare).c_str(), &v6) == 1
                                     : bare.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") ==
                                           std::string_view::npos);
  if (!valid) throw HttpException(MakeError(HttpErrorKind::Usage, "Invalid connect-to address '" + std::string(address) + "'"));
  std::lock_guard lock(m_mutex);
  RequireConfiguring(m_phase == Phase::Configuring, "SetConnectTo", m_url);
  // Stored without brackets and in lower case, so "[FE80::1]" becomes "fe80::1".
  m_connectTo = address;
  if (m_connectTo.size() > 2 && m_connectTo.front() == '[' && m_connectTo.back() == ']')
    m_connectTo = m_connectTo.substr(1, m_connectTo.size() - 2);
  std::transform(m_connectTo.begin(), m_connectTo.end(), m_connectTo.begin(), ::tolower);
}

void Transfer::SetContentLength(int64_t length) {
  std::lock_guard lock(m_mutex);
  RequireConfiguring(m_phase == Phase::Configuring, "SetContentLength", m_url);
  m_contentLength = length < 0 ? -1 : length;
}

int64_t Transfer::ContentLength() const {
  std::lock_guard lock(m_mutex);
  return m_contentLength;
}

void Transfer::SetKeepAlive(bool keepAlive) {
  std::lock_guard lock(m_mutex);
  RequireConfiguring(m_phase == Phase::Configuring, "SetKeepAlive", m_url);
  m_keepAlive = keepAlive;
}

void Transfer::SetRange(int64_t first, int64_t last) {
  std::lock_guard lock(m_mutex);
  RequireConfiguring(m_phase == Phase::Configuring, "SetRange", m_url);
  first = std::max<int64_t>(0, first);
  // 100 and 199 give "100-199"; a last position before the first gives an open range, so 100 and
  // -1 give "100-".
  m_range = std::to_string(first) + "-" + (last >= first ? std::to_string(last) : std::string());
}

void Transfer::SetFollowRedirects(bool follow) {
  std::lock_guard lock(m_mutex);
  RequireConfiguring(m_phase == Phase::Configuring, "SetFollowRedirects", m_url);
  m_followRedirects = follow;
}

void Transfer::SetThrowOnHttpError(bool enable) {
  std::lock_guard lock(m_mutex);
  RequireConfiguring(m_phase == Phase::Configuring, "SetThrowOnHttpError", m_url);
  m_throwOnHttpError = enable;
}

// ---------------------------------------------------------------- operations (caller thread)

AsyncResult* Transfer::Begin(OpKind kind, const AsyncCallback& callback, void* state, std::span<const uint8_t> writeData,
                             std::span<uint8_t> readInto) {
  OpSlot* ready = nullptr;
  OpSlot* slot = nullptr;
  bool start = false;
  {
    std::lock_guard lock(m_mutex);
    // Thrown before a slot is touched, so the operation in flight is not disturbed.
    if (m_pending)
      throw HttpException(MakeError(HttpErrorKind::Usage, "Another operation is already in flight on this request"));
    // The two slots alternate so that a callback can begin the next operation while still holding
    // the result of the one that just ended. The Begin after that reuses the first slot.
    slot = &m_slots[m_nextSlot];
    m_nextSlot ^= 1;
    slot->Start(kind, callback, state);
    // Only the spans are kept: the caller's memory must stay valid until the operation completes.
    slot->writeData = writeData;
    slot->readInto = readInto;
    // Misuse is recorded in the slot instead of thrown: TryCompleteLocked then finishes the
    // operation at once, and End throws the error.
    auto misuse = [&](const char* text) { slot->error = MakeError(HttpErrorKind::Usage, text); };
    switch (kind) {
      case OpKind::GetRequestStream:
        if (m_phase != Phase::Configuring) {
          misuse("The request stream can only be taken before the request starts");
        } else {
          m_withBody = true;
          start = true;
        }
        break;
      case OpKind::Write:
        if (!m_withBody || m_requestClosed) misuse("Write without an open request stream");
        break;
      case OpKind::GetResponse:
        if (m_phase == Phase::Configuring) {
          start = true;
        } else if (m_withBody && !m_requestClosed) {
          // Asking for the response also ends the upload. If curl is paused waiting for body data
          // it has to be resumed, or OnUpload would not get to report the end and the answer would
          // not come.
          m_requestClosed = true;
          if (m_readPaused) RequestUnpauseLocked();
        }
        break;
      case OpKind::Read:
        if (!m_response) misuse("Read before the response arrived");
        break;
      case OpKind::None:
        misuse("No operation");
        break;
    }
    // An aborted request is not queued; its operation finishes just below with the stored failure.
    if (start && !slot->error && !m_aborted) m_phase = Phase::Queued;
    else start = false;
    m_pending = slot;
    // The operation may already be satisfied, for example a Read while body bytes are buffered.
    ready = TryCompleteLocked();
    if (!ready && kind == OpKind::Write && m_readPaused) RequestUnpauseLocked();
  }
  // Called without the lock, because on an EventLoop's thread Start can act at once, and the
  // driver-side methods take m_mutex themselves.
  if (start) m_multi->Start(shared_from_this());
  // The callback runs here, before Begin returns its handle, so it has to use the handle it is
  // passed.
  if (ready) Deliver(ready, true);
  return slot;
}

// The address is compared with the two slots before anything is read through it, so a null or
// foreign handle is refused without being dereferenced. The slot's own error is thrown only after
// the kind and completion checks pass.
OpSlot* Transfer::End(AsyncResult* result, OpKind kind) {
  auto* slot = static_cast<OpSlot*>(result);
  bool ours = slot == &m_slots[0] || slot == &m_slots[1];
  if (!ours || slot->kind != kind || !slot->IsCompleted())
    throw HttpException(MakeError(HttpErrorKind::Usage, "End called with a handle of another or unfinished operation"));
  if (slot->error) throw HttpException(*slot->error);
  return slot;
}

void Transfer::CloseRequestStream() {
  std::lock_guard lock(m_mutex);
  if (!m_withBody || m_requestClosed) return;
  // After this OnUpload returns 0 instead of pausing, which is how curl learns that the body is
  // complete.
  m_requestClosed = true;
  if (m_readPaused) RequestUnpauseLocked();
}

void Transfer::CloseResponse() {
  {
    std::lock_guard lock(m_mutex);
    if (m_bodyEnded || m_aborted) return;
    // Everything has arrived and been read, so there is nothing to stop. Ending here without an
    // abort also lets the destructor hand the handle's options on to the next transfer.
    if (m_bodyDone && m_buffer.size() == m_bufferPos) {
      m_bodyEnded = true;
      return;
    }
    // Nothing has been sent yet, so the request stays usable.
    if (m_phase == Phase::Configuring) return;
  }
  Abort(HttpErrorKind::Aborted, "The response was closed before its end");
}

// The first abort wins, and one after the body's end was reached does nothing. The pending
// operation is failed here directly; operations begun later get the same error from
// TryCompleteLocked.
void Transfer::Abort(HttpErrorKind kind, std::string message) {
  OpSlot* ready = nullptr;
  bool remove = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_bodyEnded || m_aborted) return;
    m_aborted = true;
    m_failure = MakeError(kind, std::move(message));
    if (m_pending) {
      m_pending->error = *m_failure;
      ready = m_pending;
      m_pending = nullptr;
    }
    // Only in these phases can the multi hold the transfer or be about to start it.
    remove = m_phase == Phase::Queued || m_phase == Phase::Running;
    m_buffer.clear();
    // Gives the memory back now, as the caller may keep the aborted request for long.
    m_buffer.shrink_to_fit();
    m_bufferPos = 0;
  }
  // Posted, never run inline: Abort is called from the middle of other code (the caller's handlers)
  // that must not have the request's next step run underneath it.
  if (ready) Deliver(ready, false);
  if (remove) m_multi->Remove(shared_from_this());
}

void Transfer::Release() {
  {
    std::lock_guard lock(m_mutex);
    // Set before Abort, so that RunDeferred drops both the completion Abort may queue and one that
    // was queued earlier.
    m_released = true;
  }
  Abort(HttpErrorKind::Aborted, "The request was released");
}

bool Transfer::Aborted() const {
  std::lock_guard lock(m_mutex);
  return m_aborted;
}

int64_t Transfer::EncodedBytesReceived() const {
  std::lock_guard lock(m_mutex);
  return m_wireBytes;
}

std::shared_ptr<const HttpResponse> Transfer::Response() const {
  std::lock_guard lock(m_mutex);
  return m_response;
}

// ---------------------------------------------------------------- completion

OpSlot* Transfer::TryCompleteLocked() {
  // The caller holds m_mutex. A returned slot is no longer pending, so exactly one caller receives
  // it and must pass it to Deliver after unlocking; null means there is nothing to deliver yet.
  // The order of the checks below decides what wins when data and a failure are both present.
  OpSlot* op = m_pending;
  if (!op) return nullptr;
  auto finish = [&]() {
    m_pending = nullptr;
    return op;
  };
  if (op->error) return finish();
  // An abort outranks a response or body bytes that had already arrived.
  if (m_aborted) {
    op->error = m_failure;
    return finish();
  }
  switch (op->kind) {
    case OpKind::GetRequestStream:
      // A connection that came up grants the stream even if the transfer has failed since; the
      // next Write reports that failure.
      if (m_connected) return finish();
      if (m_failure) {
        op->error = m_failure;
        return finish();
      }
      if (m_phase == Phase::Done) {
        op->error = MakeError(HttpErrorKind::Protocol, "The transfer ended before the connection was up");
        return finish();
      }
      return nullptr;
    case OpKind::Write:
      // A failure comes first even for an empty write, which otherwise finishes at once with 0 of
      // 0 bytes sent.
      if (m_failure) {
        op->error = m_failure;
        return finish();
      }
      // Once the server has answered, curl takes no more body; the rest is dropped.
      if (op->writeDone == op->writeData.size() || m_phase == Phase::Done) return finish();
      return nullptr;
    case OpKind::GetResponse:
      // Checked before m_failure: a response whose body broke off later is still handed out, and
      // the failure surfaces on Read.
      if (m_response) {
        op->response = m_response;
        if (m_throwOnHttpError && m_response->status >= 400) {
          op->error = MakeError(HttpErrorKind::Web,
                                "The remote server returned an error: (" + std::to_string(m_response->status) + ") " +
                                    m_response->reason);
          // The response travels with the error, so the caller can still look at its status and
          // headers.
          op->error->response = m_response;
        }
        return finish();
      }
      if (m_failure) {
        op->error = m_failure;
        return finish();
      }
      if (m_phase == Phase::Done) {
        op->error = MakeError(HttpErrorKind::Protocol, "The transfer ended without a response");
        return finish();
      }
      return nullptr;
    case OpKind::Read: {
      std::size_t buffered = m_buffer.size() - m_bufferPos;
      // Bytes received before a failure are handed out first. Reads may be short: with 10 bytes
      // buffered and room for 4, three reads return 4, 4 and 2.
      if (buffered > 0 && !op->readInto.empty()) {
        std::size_t n = std::min(buffered, op->readInto.size());
        std::memcpy(op->readInto.data(), m_buffer.data() + m_bufferPos, n);
        op->readCount = n;
        m_bufferPos += n;
        if (m_bufferPos == m_buffer.size()) {
          m_buffer.clear();
          m_bufferPos = 0;
        }
        // Resuming at half the limit, not at the first free byte, avoids a pause and resume for
        // every small read. With a limit of 65536, curl continues once fewer than 32768 bytes are
        // unread.
        if (m_writePaused && m_buffer.size() - m_bufferPos < m_multi->Options().receiveBufferBytes / 2)
          RequestUnpauseLocked();
        return finish();
      }
      if (m_failure) {
        op->error = m_failure;
        return finish();
      }
      // Reached with nothing left to copy: a count of 0 marks the end of the body. An empty target
      // also gets 0 instead of waiting.
      if (m_bodyDone || op->readInto.empty()) {
        op->readCount = 0;
        if (m_bodyDone) m_bodyEnded = true;
        return finish();
      }
      return nullptr;
    }
    case OpKind::None:
      break;
  }
  return finish();
}

// Must be called without m_mutex, because a synchronous callback may call Begin, which takes it.
void Transfer::Deliver(OpSlot* slot, bool synchronous) {
  if (synchronous) {
    // Copied first: once the slot is marked finished its owner may start a new operation in it,
    // replacing the callback.
    AsyncCallback callback = slot->callback;
    slot->Finish(true);
    if (callback) callback(slot);
    return;
  }
  // On a loop's thread, inside a job the loop runs (an I/O wait, a timer), the callback runs at
  // the job's end, once curl has returned: no trip through the loop's queue.
  if (m_multi->QueueCompletion(shared_from_this(), slot)) return;
  // defer: from an I/O thread (the usual case) the callback runs on that same thread right after
  // the current handler instead of waking another thread for it.
  asio::defer(m_multi->Context(), [self = shared_from_this(), slot] { self->RunDeferred(slot); });
}

void Transfer::RunDeferred(OpSlot* slot) {
  AsyncCallback callback;
  {
    std::lock_guard lock(m_mutex);
    // A release that came after the completion was queued wins: the slot is not finished and the
    // callback does not run.
    if (m_released) return;
    callback = slot->callback;
  }
  slot->Finish(false);
  if (callback) callback(slot);
}

// The caller holds m_mutex, so this depends on Unpause not entering the transfer inline:
// TakeUnpause takes the same lock. The flag folds repeated requests into one until TakeUnpause
// clears it.
void Transfer::RequestUnpauseLocked() {
  if (m_unpausePosted || m_phase != Phase::Running) return;
  m_unpausePosted = true;
  m_multi->Unpause(shared_from_this());
}

HttpError Transfer::MakeError(HttpErrorKind kind, std::string message, int curlCode) const {
  return HttpError{kind, curlCode, std::move(message), m_url, nullptr};
}

// ---------------------------------------------------------------- driver side (strand)

bool Transfer::MarkRunning() {
  std::lock_guard lock(m_mutex);
  // Catches an abort that came between Begin and the start on the driver; false means the transfer
  // must not go to curl.
  if (m_aborted || m_phase != Phase::Queued) return false;
  m_phase = Phase::Running;
  return true;
}

void Transfer::OnStartFailed(HttpError error) {
  OpSlot* ready = nullptr;
  {
    std::lock_guard lock(m_mutex);
    m_phase = Phase::Done;
    // A failure already recorded, such as an abort, is the real cause and is kept.
    if (!m_failure) m_failure = std::move(error);
    ready = TryCompleteLocked();
  }
  if (ready) Deliver(ready, false);
}

void Transfer::OnDone(CURLcode code) {
  OpSlot* ready = nullptr;
  {
    std::lock_guard lock(m_mutex);
    m_phase = Phase::Done;
    m_readPaused = m_writePaused = false;
    // Stopping curl from a callback makes it report a generic error here; the reason stored
    // beforehand must not be replaced by that code.
    if (!m_aborted && !m_failure) {
      if (code == CURLE_OK) {
        m_bodyDone = true;
      } else if (m_ownError) {
        m_failure = m_ownError;
      } else {
        m_failure = ErrorFromCurl(code);
        if (code == CURLE_TOO_MANY_REDIRECTS) m_failure->response = m_lastBlock;
        // curl reports its refusal of a giant header line as a bare "Out of memory".
        if (code == CURLE_OUT_OF_MEMORY && m_parser.InBlock() && !m_response) {
          m_failure->kind = HttpErrorKind::Protocol;
          m_failure->message = "Response header line too long (curl accepts at most " +
                               std::to_string(CURL_MAX_HTTP_HEADER) + " bytes per line)";
        }
      }
    }
    // Phase Done also settles operations that would otherwise wait for an event that can no longer
    // happen.
    ready = TryCompleteLocked();
  }
  if (ready) Deliver(ready, false);
}

bool Transfer::TakeUnpause() {
  std::lock_guard lock(m_mutex);
  // Cleared before the checks, so that a need arising after this call can post a new request.
  m_unpausePosted = false;
  if (m_phase != Phase::Running || m_aborted) return false;
  // Tested again here because things may have changed since the request was posted. Upload can go
  // on if there is a Write to send or an end to report; otherwise curl would only pause again.
  bool uploadReady = m_readPaused && (m_requestClosed || (m_pending && m_pending->kind == OpKind::Write));
  bool downloadReady = m_writePaused && m_buffer.size() - m_bufferPos < m_multi->Options().receiveBufferBytes / 2;
  if (!uploadReady && !downloadReady) return false;
  // CURLPAUSE_CONT resumes both directions; a side that still has nothing to do pauses itself again.
  m_readPaused = m_writePaused = false;
  return true;
}

HttpError Transfer::ErrorFromCurl(CURLcode code) const {
  // curl's error buffer usually names the host or cause; the generic text for the code is used
  // when it is empty.
  std::string message = m_errorBuffer[0] ? std::string(m_errorBuffer) : std::string(curl_easy_strerror(code));
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return MakeError(CurlErrorKind(code), std::move(message), code);
}

// curl takes plain functions, so each thunk casts `self` back to the Transfer. The data is size *
// count bytes long and is not null-terminated.
size_t Transfer::HeaderThunk(char* data, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->OnHeader(std::string_view(data, size * count));
}
size_t Transfer::WriteThunk(char* data, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->OnBody(data, size * count);
}
size_t Transfer::ReadThunk(char* data, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->OnUpload(data, size * count);
}
// curl calls this once the connection is up and before it sends the request, which is what
// GetRequestStream waits for.
int Transfer::PrereqThunk(void* self, char*, char*, int, int) {
  static_cast<Transfer*>(self)->OnConnected();
  return CURL_PREREQFUNC_OK;
}

std::shared_ptr<HttpResponse> Transfer::BuildResponseLocked() {
  auto response = std::make_shared<HttpResponse>();
  response->status = m_parser.Status();
  response->reason = m_parser.Reason();
  response->httpVersion = m_parser.Version();
  // Only the headers are moved out; the parser keeps its status and reason, and OnHeader still
  // uses the reason afterwards.
  response->headers = m_parser.TakeHeaders();
  response->redirects = m_redirects;
  if (std::string_view length = response->Header("Content-Length"); !length.empty()) {
    char* end = nullptr;
    std::string text(length);
    long long value = std::strtoll(text.c_str(), &end, 10);
    // The whole value must be a non-negative number: "12, 12" leaves contentLength at its default.
    if (end && *end == '\0' && value >= 0) response->contentLength = value;
  }
  char* effective = nullptr;
  // The string belongs to the curl handle, so it is copied into the response.
  if (curl_easy_getinfo(m_easy.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    response->effectiveUrl = effective;
  return response;
}

// curl goes on only if the full line length is returned; the 0 returned on failures makes it end
// the transfer.
size_t Transfer::OnHeader(std::string_view line) {
  OpSlot* ready = nullptr;
  size_t result = line.size();
  {
    std::lock_guard lock(m_mutex);
    if (m_aborted) return 0;
    switch (m_parser.Feed(line)) {
      case ResponseHeaderParser::Result::Error:
        m_ownError = MakeError(HttpErrorKind::Protocol, m_parser.ErrorText());
        return 0;
      case ResponseHeaderParser::Result::Continue:
        return result;
      case ResponseHeaderParser::Result::BlockDone:
        break;
    }
    if (m_response) return result;  // end of the trailers
    int status = m_parser.Status();
    if (status >= 100 && status < 200) return result;  // 100 Continue, 103 Early Hints: not the answer
    auto response = BuildResponseLocked();
    // A redirect status without a Location cannot be followed, so it counts as the final answer.
    if (m_followRedirects && IsFollowedRedirect(status) && !response->Header("Location").empty()) {
      m_lastBlock = std::move(response);  // curl follows it; kept for a "too many redirects" error
      ++m_redirects;
      return result;
    }
    m_response = std::move(response);
    // A waiting GetResponse finishes on the headers alone, before any of the body arrives.
    ready = TryCompleteLocked();
    if (m_throwOnHttpError && status >= 400) {
      // The caller asked for an error instead of this body: stop the transfer here.
      m_failure = MakeError(HttpErrorKind::Web,
                            "The remote server returned an error: (" + std::to_string(status) + ") " + m_parser.Reason());
      m_failure->response = m_response;
      result = 0;
    }
  }
  if (ready) Deliver(ready, false);
  return result;
}

size_t Transfer::OnBody(const char* data, size_t length) {
  const std::size_t cap = m_multi->Options().receiveBufferBytes;
  // curl counts body bytes as they come off the wire, before its content decoder runs.
  curl_off_t wire = 0;
  if (curl_easy_getinfo(m_easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &wire) != CURLE_OK) wire = 0;
  OpSlot* ready = nullptr;
  {
    std::lock_guard lock(m_mutex);
    if (m_aborted || m_failure) return 0;
    std::size_t buffered = m_buffer.size() - m_bufferPos;
    // An empty buffer takes a block of any size; otherwise one larger than the limit would pause
    // forever. With a limit of 65536 and 60000 bytes unread, a block of 16384 would make 76384, so
    // curl pauses and delivers the same block again once resumed.
    if (buffered > 0 && buffered + length > cap) {
      m_writePaused = m_everPaused = true;
      m_multi->NoteBodyPause();
      return CURL_WRITEFUNC_PAUSE;
    }
    // Bytes already read stay at the front until they reach half the limit, so the unread rest is
    // not shifted after every small read.
    if (m_bufferPos > 0 && m_bufferPos >= cap / 2) {
      m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_bufferPos));
      m_bufferPos = 0;
    }
    // The maximum keeps a failed query, taken as 0, from lowering the count.
    m_wireBytes = std::max<int64_t>(m_wireBytes, wire);
    m_buffer.insert(m_buffer.end(), data, data + length);
    m_multi->NoteBuffered(m_buffer.size() - m_bufferPos);
    ready = TryCompleteLocked();
  }
  if (ready) Deliver(ready, false);
  return length;
}

size_t Transfer::OnUpload(char* into, size_t capacity) {
  OpSlot* ready = nullptr;
  size_t result = 0;
  {
    std::lock_guard lock(m_mutex);
    if (m_aborted) return CURL_READFUNC_ABORT;
    if (m_pending && m_pending->kind == OpKind::Write && !m_pending->error) {
      OpSlot& op = *m_pending;
      // A write can take several calls: 40000 bytes with a capacity of 16384 go out as 16384,
      // 16384 and 7232, and the last one completes the operation. An empty write does not stay
      // pending, so this cannot yield a 0 that curl would take as the end of the body.
      result = std::min(capacity, op.writeData.size() - op.writeDone);
      std::memcpy(into, op.writeData.data() + op.writeDone, result);
      op.writeDone += result;
      if (op.writeDone == op.writeData.size()) ready = TryCompleteLocked();
    } else if (m_requestClosed) {
      return 0;
    } else {
      // No data yet and no end either: curl rests until a Write, a GetResponse or
      // CloseRequestStream resumes it.
      m_readPaused = m_everPaused = true;
      return CURL_READFUNC_PAUSE;
    }
  }
  if (ready) Deliver(ready, false);
  return result;
}

// With followed redirects curl may report more than one connection; the flag simply stays set.
void Transfer::OnConnected() {
  OpSlot* ready = nullptr;
  {
    std::lock_guard lock(m_mutex);
    m_connected = true;
    ready = TryCompleteLocked();
  }
  if (ready) Deliver(ready, false);
}

}  // namespace io::detail
