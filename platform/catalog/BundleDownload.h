// One bundle download on the I/O threads: resumes a partial file with Range only while the
// server's validator (ETag, else Last-Modified) is unchanged, writes into the partial file,
// checks size and sha256 at the end. The verified partial is then installed by the caller on
// the main thread; nothing unverified is ever handed out.
#pragma once
// Standard headers first: asio decides how it allocates handler memory from libstdc++'s
// configuration macros, and a translation unit that includes asio before any standard header
// would allocate one way and free the other (ASan: alloc-dealloc-mismatch).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "platform/catalog/Sha256.h"
#include "platform/io/HttpClient.h"

namespace catalog {

struct DownloadSpec {
  std::string name;    // bundle name (for messages)
  std::string url;
  int64_t size = 0;    // from the catalogue
  std::string sha256;  // from the catalogue
  std::filesystem::path partial;
  std::filesystem::path meta;  // the validator of the partial file and the hash it is for
  int stallTimeoutMs = 30000;
};

// Thread ownership: the exchange chain runs on I/O threads one step at a time; the stall timer
// and Abort() may run on any thread and only touch m_mutex-guarded m_req. Results are read
// after `done` ran.
class BundleDownload : public std::enable_shared_from_this<BundleDownload> {
 public:
  using Done = std::function<void(BundleDownload&)>;
  BundleDownload(io::HttpClient& client, asio::io_context& context, DownloadSpec spec, Done done,
                 std::atomic<int64_t>* progressBytes);
  // Starts the chain; `done` runs exactly once, on an I/O thread.
  void Start();
  void Abort();

  const DownloadSpec& spec() const { return m_spec; }
  bool ok() const { return m_ok; }
  const std::string& error() const { return m_error; }
  int64_t resumedFrom() const { return m_resumedFrom; }  // offset of the ranged request, 0 if none
  bool restarted() const { return m_restarted; }         // a resume was refused and began again at 0

 private:
  void Send(int64_t offset);
  void OnResponse(io::AsyncResult* r);
  void ReadLoop();
  bool OnRead(io::AsyncResult* r);  // true: read more
  void Complete();
  void Restart(const std::string& why);
  void Fail(std::string error, bool keepPartial);
  void ArmTimer();
  void CloseFd();
  bool LoadMeta(std::string& validator) const;
  bool SaveMeta(const std::string& validator, std::string* error) const;

  io::HttpClient& m_client;
  asio::steady_timer m_timer;
  DownloadSpec m_spec;
  Done m_done;
  std::atomic<int64_t>* m_progress;

  std::mutex m_mutex;
  std::unique_ptr<io::HttpRequest> m_req;  // guarded by m_mutex (the timer and Abort reach it)
  bool m_aborted = false;                  // guarded by m_mutex
  bool m_finished = false;                 // guarded by m_mutex
  std::atomic<bool> m_stalled{false};
  std::vector<std::unique_ptr<io::HttpRequest>> m_retired;  // guarded by m_mutex

  io::AsyncCallback m_cb;
  int m_headerState = 0, m_bodyState = 0;
  // Reads take what is buffered, up to this: fewer, larger writes and hash updates.
  std::vector<uint8_t> m_buf = std::vector<uint8_t>(256 * 1024);
  int m_fd = -1;
  int64_t m_offset = 0;    // bytes already in the partial file when this request began
  int64_t m_received = 0;  // bytes of this response written
  int64_t m_counted = 0;   // bytes reported to *m_progress
  int64_t m_writebackFrom = 0;  // file offset up to which write-back was started
  std::string m_validator;
  int64_t m_resumedFrom = 0;
  bool m_restarted = false;
  bool m_ok = false;
  std::string m_error;
  std::atomic<int64_t> m_lastProgressNs{0};
  // The hash of the partial file so far, kept as bytes are written: no second read at the end.
  std::unique_ptr<Sha256> m_hash;
};

}  // namespace catalog
