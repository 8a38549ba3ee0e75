// Trace recording in the Trace Event format that Perfetto and the browser trace viewers open:
// complete spans ("X": frame, physics step, script callback, asset load) nest by time on their
// thread; async spans ("b"/"e", by id) cover work that starts in one call and ends in another,
// even on another thread (a network request). Off unless started; then any thread may record.
// Events are capped, so a long run cannot grow memory without bound (the rest are counted).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

class Trace {
 public:
  // Starts recording (clearing earlier events). maxEvents bounds the memory (~100 bytes each).
  static void Start(size_t maxEvents = 2'000'000);
  // Stops and writes {"traceEvents":[...],"displayTimeUnit":"ms",...} atomically to path.
  // False with the reason; the events are dropped either way.
  static bool StopAndWrite(const std::filesystem::path& path, std::string* error);
  // Stops and drops the events.
  static void Stop();
  static bool enabled();
  // Microseconds on the trace's clock (steady, from the process start).
  static int64_t NowUs();

  // A span that ran from startUs for durUs on the calling thread. detail, when given, shows
  // as the span's argument "detail".
  static void Complete(std::string_view name, std::string_view category, int64_t startUs, int64_t durUs,
                       std::string_view detail = {});
  static void AsyncBegin(std::string_view name, std::string_view category, uint64_t id, std::string_view detail = {});
  static void AsyncEnd(std::string_view name, std::string_view category, uint64_t id);

  static size_t eventCount();
  static size_t droppedCount();
};

// Records a complete span from construction to destruction (nothing when tracing is off).
class TraceSpan {
 public:
  TraceSpan(const char* name, const char* category, std::string_view detail = {})
      : m_name(name), m_category(category), m_on(Trace::enabled()) {
    if (m_on) {
      m_detail.assign(detail);
      m_start = Trace::NowUs();
    }
  }
  ~TraceSpan() { End(); }
  // Records the span now; later calls and the destructor do nothing.
  void End() {
    if (m_on) Trace::Complete(m_name, m_category, m_start, Trace::NowUs() - m_start, m_detail);
    m_on = false;
  }
  TraceSpan(const TraceSpan&) = delete;
  TraceSpan& operator=(const TraceSpan&) = delete;

 private:
  const char* m_name;
  const char* m_category;
  bool m_on;
  int64_t m_start = 0;
  std::string m_detail;
};

}  // namespace engine
