// Whole-body GET with a size cap.
#include "platform/catalog/HttpFetch.h"

#include <mutex>
#include <vector>

#include <fmt/format.h>

namespace catalog {

namespace {

class Fetch final : public FetchHandle, public std::enable_shared_from_this<Fetch> {
 public:
  Fetch(size_t maxBytes, std::function<void(FetchResult)> done) : m_max(maxBytes), m_done(std::move(done)) {}

  void Start(io::HttpClient& client, const std::string& url) {
    try {
      m_req = client.CreateRequest("GET", url);
    } catch (const io::HttpException& e) {
      Finish(false, e.what());
      return;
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
    if (m_req) m_req->Abort();
  }

 private:
  void OnStep(io::AsyncResult* r) {
    try {
      if (r->AsyncState() == &m_headerState) {
        auto resp = m_req->EndGetResponse(r);
        m_result.status = resp->status;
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
    m_result.ok = ok;
    m_result.error = std::move(error);
    if (!ok) m_result.body.clear();
    auto done = std::move(m_done);
    if (done) done(std::move(m_result));
  }

  size_t m_max;
  std::function<void(FetchResult)> m_done;
  std::unique_ptr<io::HttpRequest> m_req;
  io::AsyncCallback m_cb;
  FetchResult m_result;
  std::vector<uint8_t> m_buf = std::vector<uint8_t>(64 * 1024);
  int m_headerState = 0, m_bodyState = 0;
};

}  // namespace

std::shared_ptr<FetchHandle> FetchWhole(io::HttpClient& client, const std::string& url, size_t maxBytes,
                                        std::function<void(FetchResult)> done) {
  auto f = std::make_shared<Fetch>(maxBytes, std::move(done));
  f->Start(client, url);
  return f;
}

}  // namespace catalog
