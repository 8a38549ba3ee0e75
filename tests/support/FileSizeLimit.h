// Makes writes past a file size fail the way a full disk does (a write error mid-file), for
// the tests of what survives one: RLIMIT_FSIZE for this process, SIGXFSZ ignored so the
// write returns EFBIG instead of killing the test. Restores both when it goes out of scope.
#pragma once
#include <sys/resource.h>

#include <csignal>

namespace gorse::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit l = m_saved;
    l.rlim_cur = bytes;
    m_ok = ::setrlimit(RLIMIT_FSIZE, &l) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return m_ok; }

 private:
  rlimit m_saved{};
  void (*m_handler)(int) = SIG_DFL;
  bool m_ok = false;
};

}  // namespace gorse::test
