// Whole-body GET with a size cap.
#include "platform/catalog/HttpFetch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <mutex>
#include <vector>

#include <asio/steady_timer.hpp>
#include <fmt/format.h>

namespace catalog {

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Fetch final : public FetchHandle, public std::enable_shared_from_this<Fetch> {
 public:
  Fetch(const FetchOptions& options, std::function<void(FetchResult)> done)
      : m_max(options.maxBytes), m_stallMs(options.stallTimeoutMs), m_done(std::move(done)) {
    if (m_stallMs > 0 && options.timers) m_timer.emplace(*options.timers);
  }

  void Start(io::HttpClient& client, const std::string& url) {
    try {
      std::lock_guard lock(m_mutex);
      m_req = client.CreateRequest("GET", url);
    } catch (const io::HttpException& e) {
      Finish(false, e.what());
      return;
    }
    m_lastProgressNs = NowNs();
    if (m_timer) {
      std::lock_guard lock(m_mutex);
      ArmTimer();
    }
    // Weak: the request keeps a copy of the callback, and the request belongs to this object;
    // the caller holds the handle until the result arrived.
    std::weak_ptr<Fetch> weak = weak_from_this();
    m_cb = [weak](io::AsyncResult* r) {
      if (auto self = weak.lock()) self->OnStep(r);
    };
    m_req->BeginGetResponse(m_cb, &m_headerState);
  }

  void Abort() override {
    std::lock_guard lock(m_mutex);
    if (m_req) m_req->Abort();
  }

 private:
  void OnStep(io::AsyncResult* r) {
    try {
      if (r->AsyncState() == &m_headerState) {
        auto resp = m_req->EndGetResponse(r);
        m_result.status = resp->status;
        m_result.headers = resp->headers;
        m_result.contentLength = resp->contentLength;
        m_lastProgressNs = NowNs();
        if (resp->status != 200) {
          m_req->CloseResponse();
          Finish(false, fmt::format("HTTP {} from {}", resp->status, m_req->Url()));
          return;
        }
        if (resp->contentLength > 0 && static_cast<size_t>(resp->contentLength) > m_max) {
          m_req->CloseResponse();
          Finish(false, fmt::format("body of {} is larger than {} bytes", m_req->Url(), m_max));
          return;
        }
      } else {
        size_t n = m_req->EndRead(r);
        if (n == 0) {
          m_req->CloseResponse();
          Finish(true, {});
          return;
        }
        m_result.body.append(reinterpret_cast<const char*>(m_buf.data()), n);
        m_lastProgressNs = NowNs();
        if (m_result.body.size() > m_max) {
          m_req->CloseResponse();
          Finish(false, fmt::format("body of {} is larger than {} bytes", m_req->Url(), m_max));
          return;
        }
      }
      // Reads that complete inside Begin come back here on this thread; a bounded body keeps
      // that recursion short (64 KiB reads).
      m_req->BeginRead(m_buf, m_cb, &m_bodyState);
    } catch (const io::HttpException& e) {
      Finish(false, e.what());
    }
  }

  void Finish(bool ok, std::string error) {
    {
      std::lock_guard lock(m_mutex);
      if (m_finished) return;
      m_finished = true;
      if (m_timer) m_timer->cancel();
    }
    if (m_stalled) {
      ok = false;
      error = fmt::format("no data for {} ms from {}", m_stallMs, m_req ? m_req->Url() : std::string());
    }
    m_result.ok = ok;
    m_result.error = std::move(error);
    if (!ok) m_result.body.clear();
    auto done = std::move(m_done);
    if (done) done(std::move(m_result));
  }

  // Called with m_mutex held: the timer is touched only under it. The aborted exchange then
  // fails its pending step, and Finish names the stall.
  void ArmTimer() {
    m_timer->expires_after(std::chrono::milliseconds(std::max(10, m_stallMs / 4)));
    std::weak_ptr<Fetch> weak = weak_from_this();
    m_timer->async_wait([weak](const asio::error_code& ec) {
      if (ec) return;
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->m_mutex);
      if (self->m_finished) return;
      if (NowNs() - self->m_lastProgressNs > int64_t(self->m_stallMs) * 1000000) {
        self->m_stalled = true;
        if (self->m_req) self->m_req->Abort();
        return;
      }
      self->ArmTimer();
    });
  }

  size_t m_max;
  int m_stallMs;
  std::function<void(FetchResult)> m_done;
  std::mutex m_mutex;
  std::optional<asio::steady_timer> m_timer;  // guarded by m_mutex
  bool m_finished = false;                    // guarded by m_mutex
  std::atomic<bool> m_stalled{false};
  std::atomic<int64_t> m_lastProgressNs{0};
  std::unique_ptr<io::HttpRequest> m_req;  // set once in Start; Abort and the timer read it under m_mutex
  io::AsyncCallback m_cb;
  FetchResult m_result;
  std::vector<uint8_t> m_buf = std::vector<uint8_t>(64 * 1024);
  int m_headerState = 0, m_bodyState = 0;
};

}  // namespace

std::shared_ptr<FetchHandle> FetchWhole(io::HttpClient& client, const std::string& url, FetchOptions options,
                                        std::function<void(FetchResult)> done) {
  auto f = std::make_shared<Fetch>(options, std::move(done));
  f->Start(client, url);
  return f;
}

}  // namespace catalog
