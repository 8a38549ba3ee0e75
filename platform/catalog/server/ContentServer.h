// The development content server behind `gorse serve` and the content tests: serves one
// directory on 127.0.0.1 over HTTP or HTTPS with keep-alive, single byte ranges, strong ETags
// (size + modification time), Last-Modified, If-Range and If-None-Match. Built on cpp-httplib.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace catalog {

struct ServedRequest {
  std::string path;    // "/ui.bundle"
  std::string range;   // the Range header as sent, "" when none
  std::string ifRange;
  int status = 0;
};

struct ContentServerOptions {
  std::filesystem::path root;
  int port = 0;               // 0: an ephemeral port
  std::string certFile;       // both set: HTTPS
  std::string keyFile;
  bool quiet = true;          // false: one line per request on stdout
  bool digestHeaders = false; // true: whole-file answers carry "Repr-Digest: sha-256=:...:"
};

class ContentServer {
 public:
  explicit ContentServer(ContentServerOptions options);
  // Stops listening, closes connections, joins the server thread.
  ~ContentServer();
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;

  // Binds and starts serving; false with a reason when the port or the certificate fails.
  bool Start(std::string* error);
  // Blocks serving on the calling thread (the CLI); Start must not have been called.
  bool Run(std::string* error);
  void Stop();
  int port() const { return m_port; }
  std::string Url() const;

  // Fault injection for tests: the next response for `path` ends the connection after this
  // many body bytes (once).
  void CutNextResponse(const std::string& path, size_t afterBytes);
  // The next response for `path` sends this many body bytes and then nothing until
  // ReleaseStalls() or Stop() (at most 60 s), then ends the connection (once).
  void StallNextResponse(const std::string& path, size_t afterBytes);
  void ReleaseStalls();
  // The next request for `path` is answered with this status and a short text body (once), as an
  // overloaded or failing server answers.
  void FailNextResponse(const std::string& path, int status);
  // The next response for `path` also carries this header (once; replaces one of that name).
  void AddHeaderToNextResponse(const std::string& path, std::string name, std::string value);
  // Every request answered, in order.
  std::vector<ServedRequest> Requests() const;
  void ClearRequests();

 private:
  struct Impl;
  bool Bind(std::string* error);
  ContentServerOptions m_options;
  std::unique_ptr<Impl> m_impl;
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace catalog
