// The development content server on cpp-httplib.
#include "platform/catalog/server/ContentServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>

#include <fmt/format.h>
#include <httplib.h>

#include "platform/catalog/SafePath.h"
#include "platform/engine/ConfinedPath.h"

namespace catalog {

namespace {

// Answers GET requests for regular files below one root directory on the loopback address, and can
// misbehave on demand for tests. Bind creates the server and installs its handler; Start then
// serves on an own thread, Run on the caller's. The handler passes through an armed failure, the
// path checks, the validators and the range, and leaves the body to a content provider that runs
// after it has returned. Fault methods fill maps keyed by request path, leading slash included,
// whose entries the handler removes as it uses them. The mutex in Impl guards these maps and the
// request log.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". gmtime_r fills a local struct, as handlers can run
// on several threads at once.
std::string HttpDate(time_t t) {
  char buf[64];
  struct tm tm{};
  gmtime_r(&t, &tm);
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// "bytes=A-B", "bytes=A-", "bytes=-N" against a file of `size` bytes; false when not one
// satisfiable range.
bool ParseRange(std::string_view h, int64_t size, int64_t& first, int64_t& last) {
  if (!h.starts_with("bytes=") || h.find(',') != std::string_view::npos) return false;
  h.remove_prefix(6);
  size_t dash = h.find('-');
  if (dash == std::string_view::npos) return false;
  std::string_view a = h.substr(0, dash), b = h.substr(dash + 1);
  // The whole text must be a number: "12x" and "" fail. from_chars accepts a minus sign, hence the
  // test for v >= 0.
  auto num = [](std::string_view s, int64_t& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && v >= 0;
  };
  // Suffix form, the last n bytes: with size 1000, "bytes=-200" gives 800-999, and "bytes=-5000"
  // is clamped to 0-999.
  if (a.empty()) {
    int64_t n;
    if (!num(b, n) || n == 0) return false;
    first = std::max<int64_t>(0, size - n);
    last = size - 1;
  } else {
    if (!num(a, first)) return false;
    last = size - 1;
    if (!b.empty()) {
      if (!num(b, last)) return false;
      // An end past the file is cut back: with size 1000, "bytes=900-5000" gives 900-999.
      last = std::min(last, size - 1);
    }
  }
  // Refuses a start at or past the end, and with it any range of an empty file.
  return first < size && first <= last;
}

// sha-256 of the file as an RFC 9530 byte sequence; "" when it cannot be read.
std::string FileDigestField(int fd, int64_t size) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  char buf[64 * 1024];
  for (int64_t off = 0; off < size;) {
    // pread takes its own offset and leaves the descriptor's position alone.
    ssize_t r = ::pread(fd, buf, sizeof buf, static_cast<off_t>(off));
    if (r <= 0) {
      EVP_MD_CTX_free(ctx);
      return {};
    }
    EVP_DigestUpdate(ctx, buf, static_cast<size_t>(r));
    off += r;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  // Sized for the largest digest: 64 bytes encode to 88 characters plus the NUL that
  // EVP_EncodeBlock appends. SHA-256 needs only 44 and the NUL.
  unsigned char b64[4 * EVP_MAX_MD_SIZE / 3 + 4];
  int n = EVP_EncodeBlock(b64, md, static_cast<int>(len));
  return "sha-256=:" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + ":";
}

}  // namespace

struct ContentServer::Impl {
  std::unique_ptr<httplib::Server> server;
  mutable std::mutex mutex;
  std::vector<ServedRequest> requests;          // guarded by mutex
  std::map<std::string, size_t> cuts;           // guarded by mutex
  std::map<std::string, size_t> stalls;         // guarded by mutex
  std::map<std::string, int> failures;          // guarded by mutex
  std::map<std::string, std::pair<std::string, std::string>> extraHeaders;  // guarded by mutex
  uint64_t releases = 0;                        // guarded by mutex; bumped by ReleaseStalls/Stop
  std::condition_variable stalled;
};

ContentServer::ContentServer(ContentServerOptions options) : m_options(std::move(options)), m_impl(std::make_unique<Impl>()) {}

// The thread must be joined before the members go: destroying a joinable std::thread terminates
// the process, and the handler uses Impl.
ContentServer::~ContentServer() { Stop(); }

// Uses the same certFile test as Bind to pick the scheme. The port is meaningful only after a
// successful bind.
std::string ContentServer::Url() const {
  return fmt::format("{}://127.0.0.1:{}", m_options.certFile.empty() ? "http" : "https", m_port);
}

// If the certificate is refused, the server pointer stays unset, which Stop allows for.
bool ContentServer::Bind(std::string* error) {
  if (!m_options.certFile.empty()) {
    auto ssl = std::make_unique<httplib::SSLServer>(m_options.certFile.c_str(), m_options.keyFile.c_str());
    if (!ssl->is_valid()) {
      if (error) *error = fmt::format("cannot use certificate {} with key {}", m_options.certFile, m_options.keyFile);
      return false;
    }
    m_impl->server = std::move(ssl);
  } else {
    m_impl->server = std::make_unique<httplib::Server>();
  }
  auto& svr = *m_impl->server;
  svr.set_keep_alive_max_count(1000);
  svr.set_keep_alive_timeout(30);
  // The handler keeps this raw pointer, so Impl must outlive the serving; the destructor ensures
  // it by stopping first.
  Impl* impl = m_impl.get();
  const std::filesystem::path root = m_options.root;
  const bool quiet = m_options.quiet;
  const bool digests = m_options.digestHeaders;
  svr.Get(R"(/(.*))", [impl, root, quiet, digests](const httplib::Request& req, httplib::Response& res) {
    ServedRequest log{req.path, req.get_header_value("Range"), req.get_header_value("If-Range"), 0};
    // Takes the mutex, so it must not be called with it held. The log entry is made before the
    // body goes out, so a cut or stalled answer is still listed as 200 or 206.
    auto finish = [&](int status) {
      res.status = status;
      log.status = status;
      if (!quiet) fmt::print("{} {} {}{}\n", req.method, req.path, status, log.range.empty() ? "" : " " + log.range);
      std::lock_guard lock(impl->mutex);
      impl->requests.push_back(log);
    };
    // We answer ranges ourselves (with If-Range); httplib must not slice the body again.
    const_cast<httplib::Request&>(req).ranges.clear();
    int failure = 0;
    {
      // The failure is taken out under the lock but answered outside it, because finish locks
      // again. This happens before the path checks, so a failure can be armed for a file that does
      // not exist.
      std::lock_guard lock(impl->mutex);
      if (auto it = impl->failures.find(req.path); it != impl->failures.end()) {
        failure = it->second;
        impl->failures.erase(it);
      }
    }
    if (failure != 0) {
      res.set_content(fmt::format("status {}\n", failure), "text/plain");
      return finish(failure);
    }
    std::string rel = req.path.size() > 1 ? req.path.substr(1) : "";
    // Tested before the name is joined to root. A request for "/" leaves rel empty and ends here
    // as 404.
    if (!IsConfinedName(rel)) return finish(404);
    engine::PathRoot roots[] = {{root, false}};
    auto confined = engine::ConfinePath((root / rel).string(), roots, engine::ConfineOptions{});
    if (!confined) return finish(404);
    std::filesystem::path file = *confined;
    // Shared with the content provider, which outlives this handler; the last owner closes the
    // descriptor.
    auto fd = std::make_shared<Fd>(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    // Asking the open descriptor, not the path, ties size, tag and body to one file even if the
    // path is replaced meanwhile. Directories end as 404.
    if (fd->fd < 0 || ::fstat(fd->fd, &st) != 0 || !S_ISREG(st.st_mode)) return finish(404);
    const int64_t size = st.st_size;
    // The nanoseconds are padded to nine hex digits so that they cannot run into the seconds: size
    // 255 at 16 s and 1 ns gives "ff-10000000001".
    const std::string etag = fmt::format("\"{:x}-{:x}{:09x}\"", size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    const std::string lastModified = HttpDate(st.st_mtim.tv_sec);
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", lastModified);
    res.set_header("Accept-Ranges", "bytes");
    if (req.has_header("If-None-Match") && req.get_header_value("If-None-Match") == etag) return finish(304);
    int64_t first = 0, last = size - 1;
    int status = 200;
    if (!log.range.empty()) {
      // If the client's validator no longer matches, the range is ignored and the whole file sent
      // with 200, so that it does not join new bytes to an old partial copy.
      bool rangeApplies = log.ifRange.empty() || log.ifRange == etag || log.ifRange == lastModified;
      if (rangeApplies) {
        if (!ParseRange(log.range, size, first, last)) {
          res.set_header("Content-Range", fmt::format("bytes */{}", size));
          return finish(416);
        }
        status = 206;
        res.set_header("Content-Range", fmt::format("bytes {}-{}/{}", first, last, size));
      }
    }
    if (digests && status == 200) {
      std::string field = FileDigestField(fd->fd, size);
      if (!field.empty()) res.set_header("Repr-Digest", field);
    }
    // SIZE_MAX means no limit. Cuts, stalls and extra headers are taken only here, so a 304, 404
    // or 416 leaves them armed for a later request.
    size_t cut = SIZE_MAX, stall = SIZE_MAX;
    {
      std::lock_guard lock(impl->mutex);
      if (auto it = impl->cuts.find(req.path); it != impl->cuts.end()) {
        cut = it->second;
        impl->cuts.erase(it);
      }
      if (auto it = impl->stalls.find(req.path); it != impl->stalls.end()) {
        stall = it->second;
        impl->stalls.erase(it);
      }
      if (auto it = impl->extraHeaders.find(req.path); it != impl->extraHeaders.end()) {
        // set_header adds to a multimap, so an existing header of that name has to be removed
        // first.
        res.headers.erase(it->second.first);
        res.set_header(it->second.first, it->second.second);
        impl->extraHeaders.erase(it);
      }
    }
    const size_t length = size > 0 ? static_cast<size_t>(last - first + 1) : 0;
    // Remembered before the body starts, so a release that arrives before the stall point is
    // reached still counts and the provider does not wait.
    const uint64_t releases = [&] {
      std::lock_guard lock(impl->mutex);
      return impl->releases;
    }();
    // httplib calls this repeatedly with the offset reached so far; returning false ends the
    // connection with the body incomplete.
    res.set_content_provider(length, "application/octet-stream",
                             [fd, first, cut, stall, impl, releases](size_t offset, size_t len, httplib::DataSink& sink) {
                               char buf[64 * 1024];
                               size_t n = std::min(len, sizeof buf);
                               if (offset >= cut) return false;
                               if (offset >= stall) {
                                 std::unique_lock lock(impl->mutex);
                                 // Waiting gives up the mutex, so other requests and ReleaseStalls
                                 // can proceed. Comparing the counter guards against spurious
                                 // wakeups.
                                 impl->stalled.wait_for(lock, std::chrono::seconds(60), [&] { return impl->releases != releases; });
                                 return false;
                               }
                               // Stops a block exactly at the nearer limit: a cut at 100000 sends
                               // at most 65536 bytes, then the rest up to 100000, and the next
                               // call returns false.
                               n = std::min({n, cut - offset, stall - offset});
                               // offset counts from the start of the answer, so first shifts it to
                               // the position in the file.
                               ssize_t r = ::pread(fd->fd, buf, n, static_cast<off_t>(first + offset));
                               if (r <= 0) return false;
                               return sink.write(buf, static_cast<size_t>(r));
                             });
    finish(status);
  });
  if (m_options.port == 0) {
    m_port = svr.bind_to_any_port("127.0.0.1");
  } else if (svr.bind_to_port("127.0.0.1", m_options.port)) {
    m_port = m_options.port;
  } else {
    m_port = -1;
  }
  if (m_port <= 0) {
    if (error) *error = fmt::format("cannot listen on 127.0.0.1:{}", m_options.port);
    return false;
  }
  return true;
}

bool ContentServer::Start(std::string* error) {
  if (!Bind(error)) return false;
  m_thread = std::thread([this] { m_impl->server->listen_after_bind(); });
  // stop() before the listener runs would be lost and the join would hang: wait (bounded).
  for (int i = 0; i < 5000 && !m_impl->server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

bool ContentServer::Run(std::string* error) {
  if (!Bind(error)) return false;
  // Returns only once the server stops listening, for example when another thread calls Stop.
  return m_impl->server->listen_after_bind();
}

// May be called repeatedly, or before any Start: a missing server and a thread already joined are
// skipped. It must not run on the serving thread, which cannot join itself.
void ContentServer::Stop() {
  ReleaseStalls();  // a stalled answer would keep the server's worker, and so the join, waiting
  if (m_impl->server) m_impl->server->stop();
  if (m_thread.joinable()) m_thread.join();
}

// Arming the same path again before it is used replaces the earlier value.
void ContentServer::CutNextResponse(const std::string& path, size_t afterBytes) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->cuts[path] = afterBytes;
}

void ContentServer::FailNextResponse(const std::string& path, int status) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->failures[path] = status;
}

void ContentServer::StallNextResponse(const std::string& path, size_t afterBytes) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->stalls[path] = afterBytes;
}

void ContentServer::ReleaseStalls() {
  {
    std::lock_guard lock(m_impl->mutex);
    // Changing the counter under the mutex keeps a provider from missing the wakeup between its
    // test and its wait. Only answers already under way are released; later ones record the new
    // count and stall afresh.
    ++m_impl->releases;
  }
  m_impl->stalled.notify_all();
}

void ContentServer::AddHeaderToNextResponse(const std::string& path, std::string name, std::string value) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->extraHeaders[path] = {std::move(name), std::move(value)};
}

// Returns a copy, so the caller can read it while further requests are logged.
std::vector<ServedRequest> ContentServer::Requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->requests;
}

void ContentServer::ClearRequests() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->requests.clear();
}

}  // namespace catalog
