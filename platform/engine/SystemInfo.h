// The figures of the machine and the process that a profiler shows: processor description,
// core count and frequency, system memory, the process's resident memory, battery level
// (unknown on a headless host). Read from /proc and /sys on Linux; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class SystemInfo {
 public:
  // "model name" of the first processor, or "unknown".
  static std::string processorType();
  static int processorCount();
  // MHz: the first processor's maximum frequency, else its current one, else 0.
  static int processorFrequency();
  // Physical memory in megabytes.
  static int systemMemorySize();
  // Bytes of this process in memory now (resident set), 0 when unreadable.
  static int64_t processResidentBytes();
  // 0..1, or -1 when unknown (no battery here).
  static float batteryLevel() { return -1; }
};

}  // namespace engine
