// Web requests for scripts on platform/io: GET/POST with headers, a timeout, the body in memory
// or downloaded to a file under the writable directory. The transfer runs on the I/O threads and
// touches only its own shared state; a pump component polls that state each frame on the main
// thread, applies timeouts and calls the script's callback there, so no script function is ever
// entered from another thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <span>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "boot/core/PathHelper.h"
#include "lua/EngineExports.h"
#include "platform/engine/ConfinedPath.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "platform/io/HttpClient.h"

namespace lua::engine_exports {

namespace {

// The limit is 67,108,864 bytes and covers bodies kept in memory only; a download to a file is not
// checked against it. A body of exactly that size is accepted, one byte more ends the transfer.
constexpr size_t kMaxBodyBytes = 64u * 1024 * 1024;

io::HttpClient& Client() {
  // One pool and client for every script request, alive until the process ends (requests may be
  // in flight when the engine goes; they fail then, touching only their own state).
  static io::IoPool* pool = new io::IoPool(1, "Script Web");
  // The client is built on the pool, so the pool has to be created first; neither is ever deleted.
  static io::HttpClient* client = new io::HttpClient(*pool);
  return *client;
}

// InProgress is the only value that is not final. ConnectionError also covers local trouble, such
// as a download file that cannot be written; ProtocolError stands for a status of 400 or above, or
// for a body over the memory limit.
enum class WebResult { InProgress, Success, ConnectionError, ProtocolError, Timeout, Aborted };

// What the I/O threads fill in; the main thread reads it once `done` is set.
struct Transfer {
  std::unique_ptr<io::HttpRequest> request;
  // Guards the result, the response data and the file, since a timeout or an abort on the main
  // thread can meet a read finishing on an I/O thread. It is not recursive, so it must be released
  // before Finish is called.
  std::mutex mutex;
  std::atomic<bool> done{false};
  WebResult result = WebResult::InProgress;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string error;
  // A copy owned by the transfer, because the write is given only a span over these bytes and they
  // must stay put until it completes.
  std::string uploadBody;
  std::unique_ptr<std::ofstream> file;
  std::filesystem::path filePart, fileFinal;
  size_t received = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(16 * 1024);
  // Kept as members because each completed step starts the next one by name, and onRead is handed
  // out again for every block of the body.
  io::AsyncCallback onStream, onWrite, onResponse, onRead;

  // Ends the transfer once: the first caller sets the result and later calls return without
  // changing anything. That lets a timeout, an abort and an I/O failure race without any further
  // coordination.
  void Finish(WebResult r, std::string why) {
    {
      std::lock_guard lock(mutex);
      if (result != WebResult::InProgress) return;
      result = r;
      error = std::move(why);
      if (file) {
        // Closing flushes the buffered bytes and releases the handle before the file is renamed or
        // removed.
        file->close();
        std::error_code ec;
        if (r == WebResult::Success && !file->fail()) std::filesystem::rename(filePart, fileFinal, ec);
        else std::filesystem::remove(filePart, ec);
        // A download that cannot be moved to its final name must not count as a success, so the
        // result is replaced while the lock is still held.
        if (ec && r == WebResult::Success) {
          result = WebResult::ConnectionError;
          error = "cannot place the downloaded file: " + ec.message();
        }
        file.reset();
      }
    }
    // Stored last, and with release order, so that when Poll sees it with its acquire load, the
    // result, the error text and the file's final place are already settled.
    done.store(true, std::memory_order_release);
  }
};

class WebRequest;
class WebPump;

// The strong references keep a request alive until its callback has run, even if the script drops
// its own handle. There is no lock, so only the main thread may touch the list.
std::vector<std::shared_ptr<WebRequest>>& InFlight() {
  static std::vector<std::shared_ptr<WebRequest>> all;
  return all;
}

// The script's side of one request. Setters fill it before Send, the network work happens in the
// Transfer, and Poll copies the outcome back, so status, text, headers and byte count stay empty
// or zero until the request has finished.
class WebRequest : public std::enable_shared_from_this<WebRequest> {
 public:
  WebRequest(std::string method, std::string url) : m_method(std::move(method)), m_url(std::move(url)) {}

  void SetHeader(const std::string& name, const std::string& value) {
    if (m_sent) throw std::runtime_error("the request was sent");
    // A colon in the name or a line break in either part would change how the header block is
    // split into lines, so these are refused before anything is stored.
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      throw std::runtime_error("a header name or value with ':', CR or LF");
    m_headers.emplace_back(name, value);
  }
  void SetBody(std::string body) { m_body = std::move(body); }
  double timeout() const { return m_timeout; }
  void SetTimeout(double s) {
    // NaN passes both range comparisons, hence the separate finite check. Zero is allowed and
    // selects the longest wait, 3600 seconds, in Send.
    if (!std::isfinite(s) || s < 0 || s > 3600) throw std::runtime_error("expected 0 to 3600 seconds");
    m_timeout = s;
  }
  // Only checks and remembers the path; directories and the file itself are created when the
  // request starts.
  void SetDownloadFile(std::string_view path) {
    if (m_sent) throw std::runtime_error("the request was sent");
    std::filesystem::path root = PathHelper::GetWritablePath();
    const engine::PathRoot roots[] = {{root, true}};
    std::string error;
    auto full = engine::ConfinePath(path, roots, {.access = engine::PathAccess::Write, .base = root}, &error);
    if (!full) throw std::runtime_error("" + error);
    m_file = *full;
  }

  void Send(std::function<void(std::shared_ptr<WebRequest>)> done);
  // Does nothing before Send or after the end. Otherwise the result is fixed first, so the error
  // caused by stopping the request cannot replace it; the script's callback still runs, from the
  // next Poll.
  void Abort() {
    if (m_transfer && !m_transfer->done) {
      m_transfer->Finish(WebResult::Aborted, "aborted");
      if (m_transfer->request) m_transfer->request->Abort();
    }
  }
  // Main thread, each frame: true once finished (the callback has run).
  bool Poll();

  bool isDone() const { return m_finished; }
  WebResult result() const { return m_result; }
  int status() const { return m_status; }
  const std::string& error() const { return m_error; }
  const std::string& text() const { return m_text; }
  // Compares names without regard to case and returns the first match. A missing header and an
  // empty one both give an empty string.
  std::string Header(std::string_view name) const {
    for (const auto& [n, v] : m_responseHeaders)
      if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        return v;
    return {};
  }
  std::map<std::string, std::string> headers() const {
    std::map<std::string, std::string> out;
    // emplace keeps the first value when a name repeats. Keys are case-sensitive here, unlike in
    // Header.
    for (const auto& [n, v] : m_responseHeaders) out.emplace(n, v);
    return out;
  }
  int64_t downloadedBytes() const { return static_cast<int64_t>(m_downloaded); }

 private:
  void Start();

  std::string m_method, m_url, m_body;
  std::vector<std::pair<std::string, std::string>> m_headers;
  double m_timeout = 30;
  std::filesystem::path m_file;
  bool m_sent = false;
  std::shared_ptr<Transfer> m_transfer;
  std::chrono::steady_clock::time_point m_deadline;
  std::function<void(std::shared_ptr<WebRequest>)> m_done;
  bool m_finished = false;
  WebResult m_result = WebResult::InProgress;
  int m_status = 0;
  std::string m_error, m_text;
  std::vector<std::pair<std::string, std::string>> m_responseHeaders;
  size_t m_downloaded = 0;
};

// Polls the requests in flight on the main thread; lives on a survivor object of its own (one
// per engine: Instantiate leaves it out of copies).
class WebPump : public engine::Component {
 public:
  static void Ensure() {
    engine::Engine* e = engine::Engine::Current();
    if (e == nullptr) throw std::runtime_error("no engine is running");
    if (!e->FindObjectsOfType<WebPump>(true).empty()) return;
    engine::SceneObject* o = e->CreateObject("WebRequests");
    // The pump has to outlive scene changes, or requests still in flight would no longer be
    // polled.
    e->scenes().DontDestroyOnLoad(o);
    o->AddComponent<WebPump>();
  }
  std::string TypeName() const override { return "WebPump"; }

 protected:
  void Update() override {
    auto& all = InFlight();
    if (all.empty()) return;
    auto snapshot = all;  // callbacks may send more requests
    // Poll marks a request finished before it runs the callback, so one whose callback threw is
    // still listed and is dropped here instead of being polled again.
    std::erase_if(all, [](const std::shared_ptr<WebRequest>& r) { return r->isDone(); });
    for (auto& r : snapshot)
      if (!r->isDone() && r->Poll()) std::erase(all, r);
  }
};

void WebRequest::Send(std::function<void(std::shared_ptr<WebRequest>)> done) {
  if (m_sent) throw std::runtime_error("a request is sent once");
  // Comes before m_sent is set, so that if no engine is running the request stays unsent and can
  // be tried again.
  WebPump::Ensure();
  m_sent = true;
  m_done = std::move(done);
  // One deadline for the whole exchange, counted from Send and not renewed by arriving data. A
  // timeout of 2.5 becomes 2,500,000 microseconds; later changes to the timeout have no effect on
  // it.
  m_deadline = std::chrono::steady_clock::now() +
               std::chrono::microseconds(static_cast<int64_t>((m_timeout > 0 ? m_timeout : 3600) * 1e6));
  // Listed before starting, so a failure to start also reaches the script through Poll and its
  // callback, not as an exception from Send.
  InFlight().push_back(shared_from_this());
  try {
    Start();
  } catch (const std::exception& e) {
    if (m_transfer) m_transfer->Finish(WebResult::ConnectionError, e.what());
    else {
      // Poll dereferences m_transfer unconditionally, so a failure before Start assigned one needs
      // a stand-alone transfer to carry the error.
      m_transfer = std::make_shared<Transfer>();
      m_transfer->Finish(WebResult::ConnectionError, e.what());
    }
  }
}

void WebRequest::Start() {
  auto t = std::make_shared<Transfer>();
  m_transfer = t;
  t->request = Client().CreateRequest(m_method, m_url);
  // With this off, an error status arrives as an ordinary response, and its body and headers can
  // still be read; Poll turns the status into a result later.
  t->request->SetThrowOnHttpError(false);
  for (const auto& [n, v] : m_headers) t->request->SetHeader(n, v);
  if (!m_file.empty()) {
    t->fileFinal = m_file;
    // The data goes to a neighbour first, for example data.bin.part for data.bin, so an existing
    // file keeps its content until the new one is complete.
    t->filePart = m_file.string() + ".part";
    std::error_code ec;
    // An error here is not checked, because opening the file just below fails as well if the
    // directory is missing.
    std::filesystem::create_directories(m_file.parent_path(), ec);
    t->file = std::make_unique<std::ofstream>(t->filePart, std::ios::binary | std::ios::trunc);
    if (!*t->file) throw std::runtime_error(fmt::format("cannot write {}", t->filePart.string()));
  }
  std::weak_ptr<Transfer> weak = t;  // callbacks hold no strong reference: no cycle through the request
  t->onRead = [weak](io::AsyncResult* ar) {
    // The locked pointer keeps the transfer alive for the length of this callback; if the request
    // is already gone, there is nobody left to report to.
    auto t = weak.lock();
    if (!t) return;
    try {
      size_t n = t->request->EndRead(ar);
      // A read of zero bytes marks the end of the body.
      if (n == 0) return t->Finish(WebResult::Success, "");
      {
        // Under the lock: a timeout or abort on the main thread may end the transfer meanwhile.
        std::unique_lock lock(t->mutex);
        // Once the transfer has ended, the file may be closed and the body moved out, so late data
        // is dropped and no further read is started.
        if (t->result != WebResult::InProgress) return;
        t->received += n;
        if (t->file) {
          t->file->write(reinterpret_cast<const char*>(t->buffer.data()), static_cast<std::streamsize>(n));
          if (!*t->file) {
            lock.unlock();
            return t->Finish(WebResult::ConnectionError, "writing the downloaded file failed");
          }
        } else if (t->body.size() + n > kMaxBodyBytes) {
          lock.unlock();
          t->request->Abort();
          return t->Finish(WebResult::ProtocolError, "the response body is larger than 64 MiB");
        } else {
          t->body.append(reinterpret_cast<const char*>(t->buffer.data()), n);
        }
      }
      // Asks for the next block, at most 16 KiB, once the lock is released. A 40,000-byte body
      // therefore needs at least three reads with data, plus the empty one that ends it.
      t->request->BeginRead(t->buffer, t->onRead, nullptr);
    } catch (const std::exception& e) {
      t->Finish(WebResult::ConnectionError, e.what());
    }
  };
  t->onResponse = [weak](io::AsyncResult* ar) {
    auto t = weak.lock();
    if (!t) return;
    try {
      auto response = t->request->EndGetResponse(ar);
      {
        std::lock_guard lock(t->mutex);
        t->status = response->status;
        t->headers = response->headers;
      }
      t->request->BeginRead(t->buffer, t->onRead, nullptr);
    } catch (const std::exception& e) {
      t->Finish(WebResult::ConnectionError, e.what());
    }
  };
  if (m_method == "POST" || m_method == "PUT") {
    // For POST and PUT the steps run onStream, onWrite, onResponse, then onRead until the body
    // ends. All callbacks are assigned before the first Begin call, as a completion may come on
    // another thread at once.
    t->uploadBody = m_body;
    t->request->SetContentLength(static_cast<int64_t>(t->uploadBody.size()));
    t->onWrite = [weak](io::AsyncResult* ar) {
      auto t = weak.lock();
      if (!t) return;
      try {
        t->request->EndWrite(ar);
        // The upload has to be closed before the response is requested, since this marks the
        // request body as complete.
        t->request->CloseRequestStream();
        t->request->BeginGetResponse(t->onResponse, nullptr);
      } catch (const std::exception& e) {
        t->Finish(WebResult::ConnectionError, e.what());
      }
    };
    t->onStream = [weak](io::AsyncResult* ar) {
      auto t = weak.lock();
      if (!t) return;
      try {
        t->request->EndGetRequestStream(ar);
        auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t->uploadBody.data()), t->uploadBody.size());
        t->request->BeginWrite(bytes, t->onWrite, nullptr);
      } catch (const std::exception& e) {
        t->Finish(WebResult::ConnectionError, e.what());
      }
    };
    t->request->BeginGetRequestStream(t->onStream, nullptr);
  } else {
    t->request->BeginGetResponse(t->onResponse, nullptr);
  }
}

bool WebRequest::Poll() {
  Transfer& t = *m_transfer;
  if (!t.done.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() < m_deadline) return false;
    // The result first: the abort's own failure, reported from the I/O side, then changes nothing.
    t.Finish(WebResult::Timeout, fmt::format("no complete answer within {} s", m_timeout));
    t.request->Abort();
  }
  {
    // Still needed after the end: a response arriving just after a timeout or abort writes status
    // and headers under this lock without looking at the result.
    std::lock_guard lock(t.mutex);
    m_result = t.result;
    m_status = t.status;
    m_error = t.error;
    m_text = std::move(t.body);
    m_responseHeaders = std::move(t.headers);
    m_downloaded = t.received;
  }
  // A 404 whose body was read completely arrives as Success with an empty error, becomes
  // ProtocolError here, and is logged as "HTTP status 404".
  if (m_result == WebResult::Success && m_status >= 400) m_result = WebResult::ProtocolError;
  m_finished = true;
  if (m_result != WebResult::Success)
    engine::Log::Warningf("WebRequest {} {}: {}{}", m_method, m_url, m_error.empty() ? "HTTP status " : m_error,
                          m_error.empty() ? std::to_string(m_status) : "");
  // Moved out before the call, so the callback runs at most once and whatever it captured,
  // possibly this request, is released afterwards.
  auto done = std::move(m_done);
  if (done) done(shared_from_this());
  return true;
}

}  // namespace

void RegisterWebRows(script::Registry& r) {
  r.Add(script::EnumBinding<WebResult>("WebRequestResult")
            .Value("InProgress", WebResult::InProgress).Value("Success", WebResult::Success)
            .Value("ConnectionError", WebResult::ConnectionError).Value("ProtocolError", WebResult::ProtocolError)
            .Value("Timeout", WebResult::Timeout).Value("Aborted", WebResult::Aborted));
  using Req = WebRequest;
  // Get and Post only build the object; nothing is transferred until Send. The objects must be
  // owned by a shared_ptr, because Send and Poll call shared_from_this.
  r.Add(script::ClassBinding<Req>("WebRequest")
            .Static("Get", [](const std::string& url) { return std::make_shared<Req>("GET", url); })
            .Static("Post",
                    [](const std::string& url, const std::string& body, std::optional<std::string> contentType) {
                      auto req = std::make_shared<Req>("POST", url);
                      req->SetBody(body);
                      // Without a content type from the script, the body is declared as form data;
                      // it is sent as given, with no encoding applied here.
                      req->SetHeader("Content-Type", contentType.value_or("application/x-www-form-urlencoded"));
                      return req;
                    })
            .Method("SetRequestHeader", &Req::SetHeader)
            .Property("timeout", &Req::timeout, [](Req& q, double s) { q.SetTimeout(s); })
            .Method("SetDownloadFile", [](Req& q, std::string_view p) { q.SetDownloadFile(p); })
            .Method("Send", [](Req& q, std::function<void(std::shared_ptr<Req>)> done) { q.Send(std::move(done)); })
            .Method("Abort", &Req::Abort)
            .Property("isDone", &Req::isDone)
            .Property("result", &Req::result)
            .Property("responseCode", &Req::status)
            .Property("error", &Req::error)
            .Property("text", &Req::text)
            .Property("responseHeaders", &Req::headers)
            .Property("downloadedBytes", &Req::downloadedBytes)
            .Method("GetResponseHeader", [](Req& q, std::string_view name) { return q.Header(name); }));
}

}  // namespace lua::engine_exports
