// Machine and process figures from /proc and /sys.
#include "platform/engine/SystemInfo.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace engine {
namespace {

// Reads machine and process figures afresh on each call and keeps nothing between calls.
// CpuInfoField supplies the text that processorType returns and that processorFrequency parses
// when the /sys file gives no usable number.
std::string CpuInfoField(const std::string& key) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Only the start of the line is compared, so the key "model" would also match a "model name"
    // line.
    if (line.compare(0, key.size(), key) != 0) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return {};
}

}  // namespace

std::string SystemInfo::processorType() {
  std::string name = CpuInfoField("model name");
  return name.empty() ? "unknown" : name;
}

int SystemInfo::processorCount() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown.
  return n > 0 ? int(n) : 1;
}

int SystemInfo::processorFrequency() {
  std::ifstream max("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  long khz = 0;
  // The file holds kHz: 3600000 becomes 3600.
  if (max >> khz && khz > 0) return int(khz / 1000);
  std::string mhz = CpuInfoField("cpu MHz");
  try {
    // stod throws on text that is no number; the fraction is dropped.
    return mhz.empty() ? 0 : int(std::stod(mhz));
  } catch (...) {
    return 0;
  }
}

int SystemInfo::systemMemorySize() {
  long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
  // Widened before multiplying, since long may be 32 bits.
  return pages > 0 && size > 0 ? int(int64_t(pages) * size / (1024 * 1024)) : 0;
}

int64_t SystemInfo::processResidentBytes() {
  std::ifstream in("/proc/self/statm");
  int64_t total = 0, resident = 0;
  if (!(in >> total >> resident)) return 0;
  // statm counts pages, not bytes.
  return resident * ::sysconf(_SC_PAGE_SIZE);
}

}  // namespace engine
