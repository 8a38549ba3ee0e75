// One resumable, verified bundle download.
#include "platform/catalog/BundleDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/catalog/Sha256.h"
#include "platform/engine/Files.h"

namespace catalog {

namespace fs = std::filesystem;

namespace {

// The handle that a Begin on this thread completed inside itself (its callback ran before Begin
// returned). The chain asks this rather than the handle Begin returned: an operation that did not
// complete at once may complete on another I/O thread, whose callback goes on with the chain and
// begins the next operations there; a request's two handles alternate, so by the time Begin has
// returned here that handle may already stand for a later operation (completed inline over there,
// or still in flight).
thread_local const io::AsyncResult* t_completedInline = nullptr;

// Begins one step; true when it completed inside Begin, so the caller goes on with it.
template <typename BeginFn>
bool CompletedInline(io::AsyncResult*& r, BeginFn begin) {
  t_completedInline = nullptr;
  r = begin();
  return std::exchange(t_completedInline, nullptr) == r;
}

constexpr int64_t kWritebackBytes = 1 << 20;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ValidatorOf(const io::HttpResponse& r) {
  std::string_view etag = r.Header("ETag");
  // A weak ETag cannot vouch for byte ranges; Last-Modified then is the better validator.
  if (!etag.empty() && !etag.starts_with("W/")) return std::string(etag);
  return std::string(r.Header("Last-Modified"));
}

// "bytes 100-199/200" -> 100
bool RangeStart(std::string_view contentRange, int64_t& start) {
  if (!contentRange.starts_with("bytes ")) return false;
  contentRange.remove_prefix(6);
  auto [p, ec] = std::from_chars(contentRange.data(), contentRange.data() + contentRange.size(), start);
  return ec == std::errc() && p != contentRange.data() && *p == '-';
}

}  // namespace

BundleDownload::BundleDownload(io::HttpClient& client, asio::io_context& context, DownloadSpec spec, Done done,
                               std::atomic<int64_t>* progressBytes)
    : m_client(client), m_timer(context), m_spec(std::move(spec)), m_done(std::move(done)), m_progress(progressBytes) {}

bool BundleDownload::LoadMeta(std::string& validator) const {
  auto text = engine::ReadFileText(m_spec.meta);
  if (!text) return false;
  size_t nl = text->find('\n');
  if (nl == std::string::npos || text->substr(0, nl) != m_spec.sha256) return false;
  validator = text->substr(nl + 1);
  while (!validator.empty() && (validator.back() == '\n' || validator.back() == '\r')) validator.pop_back();
  return !validator.empty();
}

bool BundleDownload::SaveMeta(const std::string& validator, std::string* error) const {
  return engine::WriteFileAtomic(m_spec.meta, m_spec.sha256 + "\n" + validator + "\n", error);
}

void BundleDownload::Start() {
  std::error_code ec;
  fs::create_directories(m_spec.partial.parent_path(), ec);
  if (ec) {
    Fail(fmt::format("cannot create {}: {}", m_spec.partial.parent_path().string(), ec.message()), false);
    return;
  }
  // Weak: the request keeps a copy of the callback, and the request belongs to this object.
  std::weak_ptr<BundleDownload> weak = weak_from_this();
  m_cb = [weak](io::AsyncResult* r) {
    if (r->CompletedSynchronously()) {
      t_completedInline = r;  // the caller's loop on this thread goes on with it
      return;
    }
    auto self = weak.lock();
    if (!self) return;
    if (r->AsyncState() == &self->m_headerState) {
      self->OnResponse(r);
    } else if (self->OnRead(r)) {
      self->ReadLoop();
    }
  };
  int64_t offset = 0;
  struct stat st{};
  if (LoadMeta(m_validator) && ::stat(m_spec.partial.c_str(), &st) == 0 && st.st_size > 0 && st.st_size < m_spec.size)
    offset = st.st_size;
  if (offset == 0) {
    ::unlink(m_spec.partial.c_str());
    m_validator.clear();
  }
  m_lastProgressNs = NowNs();
  {
    std::lock_guard lock(m_mutex);
    ArmTimer();
  }
  Send(offset);
}

void BundleDownload::Send(int64_t offset) {
  m_offset = offset;
  m_received = 0;
  std::unique_ptr<io::HttpRequest> req;
  try {
    req = m_client.CreateRequest("GET", m_spec.url);
    if (offset > 0) {
      req->SetRange(offset);
      req->SetHeader("If-Range", m_validator);
      m_resumedFrom = offset;
    }
  } catch (const io::HttpException& e) {
    Fail(e.what(), false);
    return;
  }
  io::HttpRequest* raw = req.get();
  bool aborted;
  {
    std::lock_guard lock(m_mutex);
    aborted = m_aborted;
    if (!aborted) {
      // A restarted exchange's request may still be unwinding its own callback: keep it.
      if (m_req) m_retired.push_back(std::move(m_req));
      m_req = std::move(req);
    }
  }
  if (aborted) {
    Fail(fmt::format("download of {} was aborted", m_spec.name), true);
    return;
  }
  io::AsyncResult* r = nullptr;
  if (CompletedInline(r, [&] { return raw->BeginGetResponse(m_cb, &m_headerState); })) OnResponse(r);
}

void BundleDownload::OnResponse(io::AsyncResult* r) {
  std::shared_ptr<const io::HttpResponse> resp;
  try {
    resp = m_req->EndGetResponse(r);
  } catch (const io::HttpException& e) {
    Fail(fmt::format("download of {} failed: {}", m_spec.name, e.what()), true);
    return;
  }
  const std::string validator = ValidatorOf(*resp);
  if (m_offset > 0) {
    int64_t start = -1;
    if (resp->status == 206 && validator == m_validator && RangeStart(resp->Header("Content-Range"), start) &&
        start == m_offset) {
      // Resuming: append to what we have.
    } else if (resp->status == 200) {
      // If-Range did not match: the server sent the whole (changed) file. The partial bytes
      // belong to another file; take this body from byte 0.
      m_restarted = true;
      m_offset = 0;
      if (m_progress) *m_progress -= m_counted;
      m_counted = 0;
    } else if (resp->status == 206 || resp->status == 416) {
      // A server that ignores If-Range: ask again for the whole file.
      Restart(fmt::format("validator changed ({} -> {})", m_validator, validator));
      return;
    }
  }
  if (resp->status != 200 && !(m_offset > 0 && resp->status == 206)) {
    m_req->CloseResponse();
    Fail(fmt::format("download of {} failed: HTTP {}", m_spec.name, resp->status), m_offset > 0);
    return;
  }
  if (m_offset == 0) {
    m_validator = validator;
    std::string error;
    if (m_validator.empty()) {
      ::unlink(m_spec.meta.c_str());  // nothing to resume against: an interrupted try starts over
    } else if (!SaveMeta(m_validator, &error)) {
      m_req->CloseResponse();
      Fail(fmt::format("download of {} failed: {}", m_spec.name, error), false);
      return;
    }
  }
  m_hash = std::make_unique<Sha256>();
  if (m_offset > 0) {
    // Resuming: the bytes already on disk start the hash.
    int in = ::open(m_spec.partial.c_str(), O_RDONLY | O_CLOEXEC);
    int64_t hashed = 0;
    for (ssize_t n; in >= 0 && hashed < m_offset && (n = ::read(in, m_buf.data(), std::min<size_t>(m_buf.size(), m_offset - hashed))) > 0;) {
      m_hash->Update(std::as_bytes(std::span(m_buf.data(), static_cast<size_t>(n))));
      hashed += n;
    }
    if (in >= 0) ::close(in);
    if (hashed != m_offset) {
      m_req->CloseResponse();
      Fail(fmt::format("cannot read back {}", m_spec.partial.string()), false);
      return;
    }
  }
  m_fd = ::open(m_spec.partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (m_offset > 0 ? O_APPEND : O_TRUNC), 0644);
  if (m_fd < 0) {
    m_req->CloseResponse();
    Fail(fmt::format("cannot open {}: {}", m_spec.partial.string(), std::strerror(errno)), false);
    return;
  }
  m_writebackFrom = m_offset;
  if (m_progress) {
    *m_progress += m_offset - m_counted;
    m_counted = m_offset;
  }
  ReadLoop();
}

void BundleDownload::ReadLoop() {
  for (;;) {
    io::AsyncResult* r = nullptr;
    if (!CompletedInline(r, [&] { return m_req->BeginRead(m_buf, m_cb, &m_bodyState); })) return;
    if (!OnRead(r)) return;
  }
}

bool BundleDownload::OnRead(io::AsyncResult* r) {
  size_t n = 0;
  try {
    n = m_req->EndRead(r);
  } catch (const io::HttpException& e) {
    CloseFd();
    Fail(fmt::format("download of {} failed after {} bytes: {}", m_spec.name, m_offset + m_received, e.what()), true);
    return false;
  }
  if (n == 0) {
    m_req->CloseResponse();
    Complete();
    return false;
  }
  if (m_offset + m_received + static_cast<int64_t>(n) > m_spec.size) {
    m_req->CloseResponse();
    CloseFd();
    Fail(fmt::format("download of {} is larger than the catalogue's {} bytes", m_spec.name, m_spec.size), false);
    return false;
  }
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(m_fd, m_buf.data() + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      std::string why = std::strerror(errno);
      m_req->CloseResponse();
      CloseFd();
      // A full disk: the partial file is worth nothing if it cannot grow; free the space.
      Fail(fmt::format("cannot write {}: {}", m_spec.partial.string(), why), false);
      return false;
    }
    done += static_cast<size_t>(w);
  }
  m_hash->Update(std::as_bytes(std::span(m_buf.data(), n)));
  m_received += static_cast<int64_t>(n);
  // Start write-back of each whole MiB as it arrives, without waiting for it: the sync at the
  // end then finds little left to write instead of the whole bundle at once.
  if (const int64_t end = m_offset + m_received; end - m_writebackFrom >= kWritebackBytes) {
    ::sync_file_range(m_fd, m_writebackFrom, end - m_writebackFrom, SYNC_FILE_RANGE_WRITE);
    m_writebackFrom = end;
  }
  if (m_progress) {
    *m_progress += static_cast<int64_t>(n);
    m_counted += static_cast<int64_t>(n);
  }
  m_lastProgressNs = NowNs();
  return true;
}

void BundleDownload::Restart(const std::string& why) {
  {
    std::lock_guard lock(m_mutex);
    if (m_req) m_req->CloseResponse();
  }
  if (m_restarted) {
    Fail(fmt::format("download of {} failed: {} twice", m_spec.name, why), false);
    return;
  }
  m_restarted = true;
  ::unlink(m_spec.partial.c_str());
  ::unlink(m_spec.meta.c_str());
  m_validator.clear();
  if (m_progress) {
    *m_progress -= m_counted;
    m_counted = 0;
  }
  Send(0);
}

void BundleDownload::Complete() {
  if (::fsync(m_fd) != 0) {
    std::string why = std::strerror(errno);
    CloseFd();
    Fail(fmt::format("cannot sync {}: {}", m_spec.partial.string(), why), false);
    return;
  }
  CloseFd();
  struct stat st{};
  if (::stat(m_spec.partial.c_str(), &st) != 0 || st.st_size != m_spec.size) {
    Fail(fmt::format("download of {} ended at {} bytes, the catalogue says {}", m_spec.name, st.st_size, m_spec.size), false);
    return;
  }
  const std::string hash = m_hash->FinishHex();
  if (hash != m_spec.sha256) {
    Fail(fmt::format("download of {} has sha256 {}, the catalogue says {}", m_spec.name, hash, m_spec.sha256), false);
    return;
  }
  ::unlink(m_spec.meta.c_str());
  m_ok = true;
  Fail({}, true);
}

void BundleDownload::CloseFd() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// Ends the download (success too, with an empty error). A partial that cannot be resumed is
// removed so it neither wastes space nor poisons the next try.
void BundleDownload::Fail(std::string error, bool keepPartial) {
  {
    std::lock_guard lock(m_mutex);
    if (m_finished) return;
    m_finished = true;
    m_timer.cancel();
  }
  CloseFd();
  if (!m_ok) {
    m_error = std::move(error);
    if (!keepPartial) {
      ::unlink(m_spec.partial.c_str());
      ::unlink(m_spec.meta.c_str());
    }
    if (m_progress) *m_progress -= m_counted;
    m_counted = 0;
  }
  if (m_stalled) m_error = fmt::format("download of {} stalled for {} ms", m_spec.name, m_spec.stallTimeoutMs);
  auto done = std::move(m_done);
  if (done) done(*this);
}

void BundleDownload::Abort() {
  std::lock_guard lock(m_mutex);
  m_aborted = true;
  if (m_req) m_req->Abort();
}

// Called with m_mutex held: the timer is touched only under it.
void BundleDownload::ArmTimer() {
  auto period = std::chrono::milliseconds(std::max(10, m_spec.stallTimeoutMs / 4));
  m_timer.expires_after(period);
  std::weak_ptr<BundleDownload> weak = weak_from_this();
  m_timer.async_wait([weak](const asio::error_code& ec) {
    if (ec) return;
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->m_mutex);
    if (self->m_finished) return;
    if (NowNs() - self->m_lastProgressNs > int64_t(self->m_spec.stallTimeoutMs) * 1000000) {
      // The aborted read fails the chain; Fail then names the stall.
      self->m_stalled = true;
      if (self->m_req) self->m_req->Abort();
      return;
    }
    self->ArmTimer();
  });
}

}  // namespace catalog
