// The event buffer and its JSON form.
#include "platform/engine/Trace.h"

#include <unistd.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/engine/Files.h"
#include "platform/engine/Font.h"

namespace engine {
namespace {

// ts and dur are microseconds on the NowUs clock. dur is written out only for phase 'X', and id
// only for the async phases 'b' and 'e'.
struct Event {
  std::string name, category, detail;
  char phase;
  int64_t ts, dur;
  uint64_t id;
  int64_t tid;
};

// mutex guards events, cap and dropped. on is changed under it too, but enabled() reads it without
// the lock, so that recording calls cost one atomic load while tracing is off.
struct Recorder {
  std::atomic<bool> on{false};
  std::mutex mutex;
  std::vector<Event> events;
  size_t cap = 0;
  size_t dropped = 0;
};
Recorder& R() {
  static Recorder r;
  return r;
}

const std::chrono::steady_clock::time_point g_origin = std::chrono::steady_clock::now();

int64_t ThreadId() {
  // Cached per thread, so the system call is made once for each thread and not once per event.
  thread_local const int64_t tid = static_cast<int64_t>(::syscall(SYS_gettid));
  return tid;
}

void Add(Event e) {
  Recorder& r = R();
  std::lock_guard lock(r.mutex);
  // Tested again under the lock: a stop may have come between the caller's enabled() and here, and
  // the event would then land in a buffer that was already emptied.
  if (!r.on.load(std::memory_order_relaxed)) return;
  if (r.events.size() >= r.cap) {
    ++r.dropped;
    return;
  }
  r.events.push_back(std::move(e));
}

// Names come from scripts and content: invalid UTF-8 becomes U+FFFD so the file stays JSON.
std::string Clean(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(s);
  std::string out;
  // The loop has no step of its own; DecodeUtf8 has to move pos forward.
  for (size_t pos = 0; pos < s.size();) {
    char32_t c = DecodeUtf8(s, pos);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
      out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // The replacement character U+FFFD takes this branch and becomes EF BF BD.
      out += static_cast<char>(0xE0 | (c >> 12)), out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18)), out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

void Trace::Start(size_t maxEvents) {
  Recorder& r = R();
  std::lock_guard lock(r.mutex);
  r.events.clear();
  r.dropped = 0;
  r.cap = maxEvents;
  r.on.store(true, std::memory_order_release);
}

void Trace::Stop() {
  Recorder& r = R();
  std::lock_guard lock(r.mutex);
  r.on.store(false, std::memory_order_release);
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<Event>().swap(r.events);
}

bool Trace::enabled() { return R().on.load(std::memory_order_relaxed); }

int64_t Trace::NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - g_origin).count();
}

void Trace::Complete(std::string_view name, std::string_view category, int64_t startUs, int64_t durUs, std::string_view detail) {
  if (!enabled()) return;
  // A negative duration is recorded as 0. The thread id is the caller's, so a span has to be
  // completed on the thread it is meant to show on.
  Add({std::string(name), std::string(category), std::string(detail), 'X', startUs, durUs < 0 ? 0 : durUs, 0, ThreadId()});
}

void Trace::AsyncBegin(std::string_view name, std::string_view category, uint64_t id, std::string_view detail) {
  if (!enabled()) return;
  Add({std::string(name), std::string(category), std::string(detail), 'b', NowUs(), 0, id, ThreadId()});
}

void Trace::AsyncEnd(std::string_view name, std::string_view category, uint64_t id) {
  if (!enabled()) return;
  Add({std::string(name), std::string(category), {}, 'e', NowUs(), 0, id, ThreadId()});
}

size_t Trace::eventCount() {
  std::lock_guard lock(R().mutex);
  return R().events.size();
}

// Keeps its value after a stop; only the next Start sets it back to 0.
size_t Trace::droppedCount() {
  std::lock_guard lock(R().mutex);
  return R().dropped;
}

bool Trace::StopAndWrite(const std::filesystem::path& path, std::string* error) {
  std::vector<Event> events;
  size_t dropped = 0;
  {
    // The events are moved out under the lock and turned to JSON after it is released, so
    // recording threads wait for a swap and not for the file. on goes false in the same locked
    // step, so nothing is added behind the swap.
    Recorder& r = R();
    std::lock_guard lock(r.mutex);
    r.on.store(false, std::memory_order_release);
    events.swap(r.events);
    dropped = r.dropped;
  }
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  const int64_t pid = ::getpid();
  auto str = [&](std::string_view s) {
    std::string c = Clean(s);
    // The explicit length keeps a name with a zero byte in it whole.
    w.String(c.data(), static_cast<rapidjson::SizeType>(c.size()), true);
  };
  w.StartObject();
  w.Key("traceEvents");
  w.StartArray();
  for (const Event& e : events) {
    w.StartObject();
    w.Key("name"), str(e.name);
    w.Key("cat"), str(e.category);
    char ph[2] = {e.phase, 0};
    w.Key("ph"), w.String(ph);
    w.Key("ts"), w.Int64(e.ts);
    // The comma operator puts both the key and the value under the if; split into two statements,
    // the value would be written for async events as well.
    if (e.phase == 'X') w.Key("dur"), w.Int64(e.dur);
    if (e.phase != 'X') {
      // Async ids as text: viewers compare them exactly, beyond the 53 bits a JSON number keeps.
      w.Key("id"), str(std::to_string(e.id));
    }
    w.Key("pid"), w.Int64(pid);
    w.Key("tid"), w.Int64(e.tid);
    if (!e.detail.empty()) {
      w.Key("args");
      w.StartObject();
      w.Key("detail"), str(e.detail);
      w.EndObject();
    }
    w.EndObject();
  }
  w.EndArray();
  w.Key("displayTimeUnit"), w.String("ms");
  w.Key("otherData");
  w.StartObject();
  w.Key("producer"), w.String("gorse");
  w.Key("droppedEvents"), w.Uint64(dropped);
  w.EndObject();
  w.EndObject();
  return WriteFileAtomic(path, std::string_view(out.GetString(), out.GetSize()), error);
}

}  // namespace engine
