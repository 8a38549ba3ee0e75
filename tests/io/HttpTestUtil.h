// Blocking helpers over the begin/end operations, so tests read top-down: one exchange at a time,
// each operation awaited with a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/io/HttpClient.h"

namespace gorse::test {

// Waits for the callback of one operation at a time.
class OpWaiter {
 public:
  OpWaiter() : m_callback([this](io::AsyncResult* result) { OnDone(result); }) {}
  const io::AsyncCallback& Callback() const { return m_callback; }

  // True when `started` completed within the time limit.
  bool Wait(io::AsyncResult* started, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(m_mutex);
    bool ok = m_cv.wait_for(lock, limit, [&] { return std::find(m_done.begin(), m_done.end(), started) != m_done.end(); });
    if (ok) m_done.erase(std::find(m_done.begin(), m_done.end(), started));
    return ok;
  }
  int Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  void OnDone(io::AsyncResult* result) {
    std::lock_guard lock(m_mutex);
    ++m_calls;
    m_done.push_back(result);
    m_cv.notify_all();
  }
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<io::AsyncResult*> m_done;
  int m_calls = 0;
  io::AsyncCallback m_callback;
};

struct Exchange {
  std::shared_ptr<const io::HttpResponse> response;
  std::string body;
  std::optional<io::HttpError> error;
  std::string failedAt;  // "stream", "write", "response", "read" or "timeout"

  int Status() const { return response ? response->status : 0; }
};

struct ExchangeSpec {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> bodyBlocks;  // written one by one when not empty
  int64_t contentLength = -2;           // -2 = sum of the blocks
  std::string connectTo;
  bool keepAlive = true;
  std::size_t readBlock = 1200;
  std::chrono::milliseconds limit = std::chrono::seconds(15);
};

// Runs a whole exchange; the first failing operation ends it with `error` set.
Exchange RunExchange(io::HttpClient& client, const ExchangeSpec& spec);
inline Exchange Get(io::HttpClient& client, const std::string& url) {
  ExchangeSpec spec;
  spec.url = url;
  return RunExchange(client, spec);
}

}  // namespace gorse::test
