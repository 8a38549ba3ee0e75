// The state of one HTTP exchange shared between its HttpRequest (caller threads) and the curl driver
// (the multi's strand): the easy handle, the two operation slots, the body buffers and pause flags.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/io/AsyncResult.h"
#include "platform/io/HttpError.h"
#include "platform/io/HttpResponse.h"
#include "platform/io/detail/EndpointKey.h"
#include "platform/io/detail/ResponseHeaderParser.h"

namespace io::detail {

class CurlMulti;

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

enum class OpKind { None, GetRequestStream, Write, GetResponse, Read };

class OpSlot final : public AsyncResult {
 public:
  void Start(OpKind kind, const AsyncCallback& callback, void* state);
  void Finish(bool synchronous) { MarkCompleted(synchronous); }

  OpKind kind = OpKind::None;
  AsyncCallback callback;
  std::optional<HttpError> error;
  std::span<const uint8_t> writeData;   // Write: the caller's block; writeDone bytes taken so far
  std::size_t writeDone = 0;
  std::span<uint8_t> readInto;          // Read: the caller's buffer; readCount bytes filled
  std::size_t readCount = 0;
  std::shared_ptr<const HttpResponse> response;  // GetResponse
};

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(std::shared_ptr<CurlMulti> multi, std::string method, std::string url, EndpointKey endpoint);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // --- caller side (any thread) ---
  const std::string& Method() const { return m_method; }
  const std::string& Url() const { return m_url; }
  void SetHeader(std::string_view name, std::string_view value);
  void SetConnectTo(std::string_view address);
  void SetContentLength(int64_t length);
  int64_t ContentLength() const;
  void SetKeepAlive(bool keepAlive);
  void SetRange(int64_t first, int64_t last);
  void SetFollowRedirects(bool follow);
  void SetThrowOnHttpError(bool enable);

  AsyncResult* Begin(OpKind kind, const AsyncCallback& callback, void* state,
                     std::span<const uint8_t> writeData = {}, std::span<uint8_t> readInto = {});
  OpSlot* End(AsyncResult* result, OpKind kind);  // throws the slot's error
  void CloseRequestStream();
  void CloseResponse();
  void Abort(HttpErrorKind kind, std::string message);
  // The HttpRequest is gone: abort, and call no callback that has not started yet.
  void Release();
  bool Aborted() const;
  std::shared_ptr<const HttpResponse> Response() const;
  int64_t EncodedBytesReceived() const;

  // --- driver side (the multi's strand) ---
  CURL* Easy() const { return m_easy.get(); }
  const EndpointKey& Endpoint() const { return m_endpoint; }
  const std::string& ConnectTo() const { return m_connectTo; }
  // Applies every option to the easy handle; false with `error` set when curl refuses one.
  bool Configure(HttpError& error);
  // False when the transfer was aborted before curl got it.
  bool MarkRunning();
  void OnStartFailed(HttpError error);
  void OnDone(CURLcode code);
  // Called by the driver when it resumes a paused transfer; returns whether it still should.
  bool TakeUnpause();
  std::shared_ptr<CurlMulti> Multi() const { return m_multi; }
  // Runs a completion that was held back (deferred, or queued to the end of a loop job).
  void RunDeferred(OpSlot* slot);

 private:
  enum class Phase { Configuring, Queued, Running, Done };

  static size_t HeaderThunk(char* data, size_t size, size_t count, void* self);
  static size_t WriteThunk(char* data, size_t size, size_t count, void* self);
  static size_t ReadThunk(char* data, size_t size, size_t count, void* self);
  static int PrereqThunk(void* self, char*, char*, int, int);
  size_t OnHeader(std::string_view line);
  size_t OnBody(const char* data, size_t length);
  size_t OnUpload(char* into, size_t capacity);
  void OnConnected();

  // Under m_mutex: decides whether the pending operation can complete now; returns it if so.
  OpSlot* TryCompleteLocked();
  void Deliver(OpSlot* slot, bool synchronous);
  void RequestUnpauseLocked();
  HttpError MakeError(HttpErrorKind kind, std::string message, int curlCode = 0) const;
  HttpError ErrorFromCurl(CURLcode code) const;
  std::shared_ptr<HttpResponse> BuildResponseLocked();

  const std::shared_ptr<CurlMulti> m_multi;
  const std::string m_method, m_url;
  const EndpointKey m_endpoint;
  CurlEasyPtr m_easy;
  char m_errorBuffer[CURL_ERROR_SIZE] = {};

  // Configuration: written before the first Begin, read by Configure on the strand afterwards (the
  // post that starts the transfer orders the two).
  std::vector<std::pair<std::string, std::string>> m_headers;
  std::string m_connectTo;
  int64_t m_contentLength = -1;
  bool m_keepAlive = true;
  bool m_followRedirects = true;
  bool m_throwOnHttpError = false;
  std::string m_range;
  bool m_withBody = false;  // a request stream was asked for
  CurlSlistPtr m_headerList, m_connectToList;
  // The options profile the easy handle carries (0: all defaults); Configure updates it.
  uint32_t m_easyProfile = 0;

  mutable std::mutex m_mutex;  // guards everything below; never held while calling curl or callbacks
  Phase m_phase = Phase::Configuring;
  std::array<OpSlot, 2> m_slots;
  unsigned m_nextSlot = 0;
  OpSlot* m_pending = nullptr;
  std::optional<HttpError> m_failure;  // abort or transport failure; sticky
  bool m_aborted = false;
  bool m_released = false;
  bool m_connected = false;
  bool m_requestClosed = false;
  bool m_bodyDone = false;        // curl finished the transfer without error
  bool m_bodyEnded = false;       // the reader saw the end of the body
  bool m_readPaused = false, m_writePaused = false, m_unpausePosted = false;
  bool m_everPaused = false;  // curl paused this transfer at least once
  std::vector<uint8_t> m_buffer;  // body bytes received, not yet read: [m_bufferPos, size)
  std::size_t m_bufferPos = 0;
  int64_t m_wireBytes = 0;  // curl's count of body bytes received, before content decoding
  // Header blocks being received, and the final response once known.
  ResponseHeaderParser m_parser;
  int m_redirects = 0;
  std::shared_ptr<const HttpResponse> m_response, m_lastBlock;
  std::optional<HttpError> m_ownError;  // why one of our callbacks refused curl's data
};

}  // namespace io::detail
