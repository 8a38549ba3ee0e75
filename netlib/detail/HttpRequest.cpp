#include "netlib/detail/HttpRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <stdexcept>

#include "netlib/ChannelStatistic.h"
#include "netlib/NetworkClient.h"
#include "platform/engine/Log.h"

namespace NetLib {

namespace {

std::string HttpDate(std::string_view name, std::string_view value) {
  std::string text(value);
  const time_t t = curl_getdate(text.c_str(), nullptr);
  if (t < 0) throw std::invalid_argument("Invalid " + std::string(name) + " header value '" + text + "'");
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

bool ParseInt64(std::string_view s, int64_t& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// "first-second" or "first" / "first-": the byte range first..second when second >= first,
// otherwise the open range from first.
void ApplyRange(io::HttpRequest& req, std::string_view value) {
  std::string_view v = value;
  if (v.size() > 6 && EqualsNoCase(v.substr(0, 6), "bytes=")) v.remove_prefix(6);
  const size_t dash = v.find('-');
  int64_t first = 0, second = -1;
  const bool okFirst = ParseInt64(v.substr(0, dash), first) && first >= 0;
  bool okSecond = true;
  if (dash != std::string_view::npos && dash + 1 < v.size()) okSecond = ParseInt64(v.substr(dash + 1), second);
  if (!okFirst || !okSecond) throw std::invalid_argument("Invalid Range header value '" + std::string(value) + "'");
  if (second >= first) req.SetRange(first, second);
  else req.SetRange(first, -1);
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

void HttpRequest::Init(HttpRequestCtx* reqCtx, HttpResponseCtx* respCtx, ChannelInfo* reporter, ChannelStatistic* stat) {
  m_client.NetworkThreadChecker().Check("HttpRequest::Init");
  Reset(reqCtx->Url, reporter, stat);
  m_reqCtx = reqCtx;
  RespCtx = respCtx;
  m_callback.store(kFinishRequest, std::memory_order_release);
  m_bodyEnded.store(false, std::memory_order_release);
  respCtx->ReqCtx = reqCtx;
}

uint64_t HttpRequest::GetMessageId() const { return m_reqCtx ? m_reqCtx->MessageId : 0; }

void HttpRequest::Clear() {
  m_client.NetworkThreadChecker().Check("HttpRequest::Clear");
  ClearChain();
  m_req.reset();
  m_resp.reset();
  m_streamOpen = false;
  m_uploadCursor = nullptr;
  m_ownedUpload.reset();
  m_cursor.reset();
  RespCtx = nullptr;
  m_reqCtx = nullptr;
  m_requestLength = -1;
  m_abortMsg.clear();
}

void HttpRequest::ApplyHeaders() {
  for (const auto& [name, value] : m_reqCtx->Headers) {
    if (HasLineBreak(name) || HasLineBreak(value) || name.empty() || name.find(':') != std::string::npos) {
      throw std::invalid_argument("Invalid request header '" + name + "'");
    }
    if (EqualsNoCase(name, "Connection")) {
      if (EqualsNoCase(value, "Keep-alive")) m_req->SetKeepAlive(true);
      else if (EqualsNoCase(value, "close")) m_req->SetKeepAlive(false);
    } else if (EqualsNoCase(name, "Content-length") || EqualsNoCase(name, "Transfer-encoding")) {
      // the body framing is ours
    } else if (EqualsNoCase(name, "Content-type")) {
      m_req->SetHeader("Content-Type", value);
    } else if (EqualsNoCase(name, "Date")) {
      m_req->SetHeader("Date", HttpDate(name, value));
    } else if (EqualsNoCase(name, "If-Modified-Since")) {
      m_req->SetHeader("If-Modified-Since", HttpDate(name, value));
    } else if (EqualsNoCase(name, "Range")) {
      ApplyRange(*m_req, value);
    } else if (EqualsNoCase(name, "User-agent")) {
      m_req->SetHeader("User-Agent", value);
    } else {
      // Accept, Expect, Authorization, Referer and everything else go as given.
      m_req->SetHeader(name, value);
    }
  }
}

AsyncExchange::StepFn HttpRequest::OnStepBefore() {
  // An endpoint found by a lookup is an address: connect there, but keep the configured host name in
  // the URL so that the Host header and the certificate check use it.
  const ChannelStatistic* ep = Report.Channel;
  if (ep && !ep->Host.empty() && ep->Ip) {
    auto parsed = Uri::Parse(Report.Url);
    std::string url = parsed ? parsed->scheme + "://" + ep->Host + parsed->pathAndQuery : Report.GetRealUri();
    m_req = m_client.Http().CreateRequest(m_reqCtx->Method, url);
    // A URL written with the address itself needs no mapping (curl would ignore it anyway).
    if (!parsed || parsed->host != *ep->Ip) m_req->SetConnectTo(*ep->Ip);
  } else {
    m_req = m_client.Http().CreateRequest(m_reqCtx->Method, Report.GetRealUri());
  }
  m_req->SetFollowRedirects(true);
  m_req->SetHeader("Content-Type", "application/octet-stream");
  ApplyHeaders();

  if (m_reqCtx->BeginCallback) m_reqCtx->BeginCallback(*m_reqCtx);
  m_reqCtx->UploadProgress.store(0, std::memory_order_relaxed);
  m_reqCtx->DownloadProgress.store(0, std::memory_order_relaxed);
  m_reqCtx->DownloadSpeed.store(0, std::memory_order_relaxed);

  if (m_reqCtx->ReadCallback) {
    m_ownedUpload = m_reqCtx->ReadCallback();
    m_uploadCursor = m_ownedUpload.get();
    m_requestLength = m_uploadCursor ? -1 : 0;  // a block switches on chunked transfer
  } else if (m_reqCtx->Bodys.IsEmpty() || m_reqCtx->ContentLength <= 0) {
    m_requestLength = 0;
  } else {
    // The announced length is what the chain really holds, so a wrong ContentLength cannot make
    // the server wait for bytes that never come (or cut the body short).
    m_uploadCursor = m_reqCtx->Bodys.Head();
    m_requestLength = m_reqCtx->Bodys.TotalBytes();
    if (m_requestLength == 0) m_uploadCursor = nullptr;
  }
  if (m_uploadCursor && m_uploadCursor->Bytes <= 0) m_uploadCursor = NextUploadBlock();
  m_req->SetContentLength(m_requestLength);
  if (m_reqCtx->TimeoutMs != 0) HardDeadLine.store(Now() + m_reqCtx->TimeoutMs, std::memory_order_release);
  return static_cast<StepFn>(&HttpRequest::OnStepSend);
}

BufferBlock* HttpRequest::NextUploadBlock() {
  for (;;) {
    BufferBlock* next;
    if (m_reqCtx->ReadCallback) {
      m_ownedUpload = m_reqCtx->ReadCallback();
      next = m_ownedUpload.get();
    } else {
      next = m_uploadCursor ? m_uploadCursor->Next : nullptr;
    }
    if (next == nullptr || next->Bytes > 0) return next;
    m_uploadCursor = next;  // skip empty blocks
  }
}

io::AsyncResult* HttpRequest::BeginWriteCursor() {
  Report.UploadBytes += m_uploadCursor->Bytes;
  Step = static_cast<StepFn>(&HttpRequest::OnStepContinueUpload);
  return m_req->BeginWrite(m_uploadCursor->Valid(), GeneicCallback, PendingState());
}

io::AsyncResult* HttpRequest::OnStepSend() {
  if (!m_uploadCursor) {
    const uint64_t now = Now();
    Report.TimeConnected = Report.TimeUploaded = now;
    Step = static_cast<StepFn>(&HttpRequest::OnStepStartDownload);
    return m_req->BeginGetResponse(GeneicCallback, PendingState());
  }
  Step = static_cast<StepFn>(&HttpRequest::OnStepStartUpload);
  return m_req->BeginGetRequestStream(GeneicCallback, PendingState());
}

io::AsyncResult* HttpRequest::OnStepStartUpload() {
  m_req->EndGetRequestStream(PendingResult());
  Report.TimeConnected = Now();
  return BeginWriteCursor();
}

io::AsyncResult* HttpRequest::OnStepContinueUpload() {
  m_req->EndWrite(PendingResult());
  if (Aborting()) return nullptr;
  // A body fed by ReadCallback goes chunked (no length on the wire); the caller's ContentLength is
  // then the only measure of how far along it is.
  const int64_t total = m_requestLength > 0 ? m_requestLength : m_reqCtx->ContentLength;
  if (total > 0) {
    m_reqCtx->UploadProgress.store(
        static_cast<float>(std::clamp(static_cast<double>(Report.UploadBytes) / static_cast<double>(total), 0.0, 1.0)),
        std::memory_order_relaxed);
  }
  m_uploadCursor = NextUploadBlock();
  if (m_uploadCursor) return BeginWriteCursor();
  m_req->CloseRequestStream();
  Report.TimeUploaded = Now();
  Step = static_cast<StepFn>(&HttpRequest::OnStepStartDownload);
  return m_req->BeginGetResponse(GeneicCallback, PendingState());
}

io::AsyncResult* HttpRequest::OnStepStartDownload() {
  m_resp = m_req->EndGetResponse(PendingResult());
  Report.TimeResponse = Now();
  m_reqCtx->UploadProgress.store(1, std::memory_order_relaxed);
  if (!m_resp) throw std::runtime_error("The answer of " + Report.Url + " is not an HTTP response");
  m_streamOpen = true;
  {
    const std::string_view coding = m_resp->Header("Content-Encoding");
    m_encoded = !coding.empty() && !EqualsNoCase(coding, "identity");
  }
  m_cursor = std::make_unique<BufferBlock>(BufferBlock::kReceiveSize);
  if (m_reqCtx->MinBytesPerSec) {
    SoftDeadLine.store(Report.TimeResponse + uint64_t{BufferBlock::kReceiveSize} * 1000 / m_reqCtx->MinBytesPerSec,
                       std::memory_order_release);
  }
  Step = static_cast<StepFn>(&HttpRequest::OnStepContinueDownload);
  return m_req->BeginRead(m_cursor->Data(), GeneicCallback, PendingState());
}

io::AsyncResult* HttpRequest::OnStepContinueDownload() {
  const size_t n = m_req->EndRead(PendingResult());
  Report.DownloadBytes += static_cast<int64_t>(n);
  const uint64_t now = Now();
  if (now > Report.TimeResponse) {
    m_reqCtx->DownloadSpeed.store(
        static_cast<float>(static_cast<double>(Report.DownloadBytes) * 1000.0 / static_cast<double>(now - Report.TimeResponse)),
        std::memory_order_relaxed);
  }
  if (n == 0) {
    Report.TimeDownloaded = now;
    m_reqCtx->DownloadProgress.store(1, std::memory_order_relaxed);
    m_bodyEnded.store(true, std::memory_order_release);
    CacheRespCursor(true);
    return nullptr;
  }
  m_cursor->Bytes += static_cast<int32_t>(n);
  if (m_cursor->IsFull()) CacheRespCursor(false);
  if (Aborting()) return nullptr;
  if (m_resp->contentLength > 0) {
    // Content-Length counts the bytes on the wire; with a Content-Encoding those are the encoded
    // ones, while DownloadBytes counts what decoding produced (many times more): measure the wire.
    const double done = m_encoded ? static_cast<double>(m_req->EncodedBytesReceived()) : static_cast<double>(Report.DownloadBytes);
    m_reqCtx->DownloadProgress.store(
        static_cast<float>(std::clamp(done / static_cast<double>(m_resp->contentLength), 0.0, 1.0)), std::memory_order_relaxed);
  }
  if (m_reqCtx->MinBytesPerSec) {
    // The time by which everything so far plus one more block would have arrived at the minimum speed.
    const uint64_t expected = static_cast<uint64_t>(BufferBlock::kReceiveSize + RespCtx->ContentLength);
    SoftDeadLine.store(Report.TimeResponse + expected * 1000 / m_reqCtx->MinBytesPerSec, std::memory_order_release);
  }
  auto rest = m_cursor->Data().subspan(static_cast<size_t>(m_cursor->Bytes));
  return m_req->BeginRead(rest, GeneicCallback, PendingState());
}

void HttpRequest::CacheRespCursor(bool isFinal) {
  if (m_cursor && m_cursor->Bytes > 0) {
    const int32_t bytes = m_cursor->Bytes;
    if (m_reqCtx->WriteCallback) m_reqCtx->WriteCallback(std::move(m_cursor));
    else RespCtx->Bodys.PushTail(std::move(m_cursor));
    RespCtx->ContentLength += bytes;
  }
  if (isFinal) {
    m_cursor.reset();
    m_req->CloseResponse();
    m_streamOpen = false;
    if (m_reqCtx->WriteCallback) m_reqCtx->WriteCallback(nullptr);
  } else {
    m_cursor = std::make_unique<BufferBlock>(BufferBlock::kReceiveSize);
  }
}

void HttpRequest::OnStepFinish() {
  const int action = m_callback.exchange(kCallbackTaken, std::memory_order_acq_rel);
  if (m_streamOpen && m_req) {
    m_req->CloseResponse();
    m_streamOpen = false;
  }
  HttpResponseCtx& resp = *RespCtx;
  bool webErrorWithResponse = false;
  if (Except) {
    try {
      std::rethrow_exception(Except);
    } catch (const io::HttpException& e) {
      if (e.Error().CarriesResponse()) {
        m_resp = e.Error().response;
        webErrorWithResponse = true;
      }
      resp.ErrorMsg = e.what();
    } catch (const std::exception& e) {
      resp.ErrorMsg = e.what();
    } catch (...) {
      resp.ErrorMsg = "unknown error";
    }
    if (resp.ErrorMsg.empty()) resp.ErrorMsg = "unknown error";
  }
  if (m_resp) {
    resp.Status = m_resp->status;
    resp.Desc = m_resp->reason;
    // Every line as received: repeated names (Set-Cookie) keep each value.
    for (const auto& [name, value] : m_resp->headers) resp.Headers.Add(name, value);
  }
  // A failure after the headers (reset mid-body, a WriteCallback that failed) must not be reported
  // by the status alone: a truncated body is not a success and must stay retryable.
  if (Except && !webErrorWithResponse) resp.Rcode = ResultCode::Except;
  else if (resp.Status > -100 && resp.Status < 100) resp.Rcode = ResultCode::Except;
  else if (resp.Status >= 200 && resp.Status <= 299) resp.Rcode = ResultCode::Succeeded;
  else resp.Rcode = ResultCode::Not2xx;

  if (m_reqCtx->FinishCallback) {
    try {
      m_reqCtx->FinishCallback(resp);
    } catch (const std::exception& e) {
      resp.Rcode = ResultCode::Except;
      resp.ErrorMsg = std::string("FinishCallback failed: ") + e.what();
    }
  }

  if (action == kAbortAction) {
    // The exchange had completed before the abort could stop it: keep the real result.
    const bool completed = resp.Rcode == ResultCode::Succeeded && BodyEnded();
    if (!completed) {
      resp.Rcode = m_abortCode;
      resp.ErrorMsg = m_abortMsg;
    }
  }
  Shutdown();
}

void HttpRequest::Abort(ResultCode rcode, std::string_view msg) {
  m_client.NetworkThreadChecker().Check("HttpRequest::Abort");
  if (m_callback.load(std::memory_order_acquire) != kFinishRequest) return;
  m_abortCode = rcode;
  m_abortMsg.assign(msg);
  int expected = kFinishRequest;
  if (m_callback.compare_exchange_strong(expected, kAbortAction, std::memory_order_acq_rel, std::memory_order_acquire)) {
    // The operation in flight fails promptly and its step ends the chain, which runs the action.
    if (m_req) m_req->Abort();
  }
}

}  // namespace NetLib
