// Off-device answers of the platform queries, and the instance factory.
#include "boot/core/PlatformInterface.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "boot/core/Settings.h"

namespace Tandem {

namespace {

// A function-local static is built on first use, so SetFactory works even when it is called from
// another file's static initialiser.
std::function<std::unique_ptr<PlatformInterface>()>& Factory() {
  static std::function<std::unique_ptr<PlatformInterface>()> factory;
  return factory;
}

std::unique_ptr<PlatformInterface>& Current() {
  static std::unique_ptr<PlatformInterface> current;
  return current;
}

// The headless "system clipboard": one text per process.
std::string& Clipboard() {
  static std::string text;
  return text;
}

}  // namespace

// An empty factory counts as none. An installed one must return an object, because the result is
// dereferenced without a check.
PlatformInterface& PlatformInterface::Instance() {
  auto& current = Current();
  if (!current) current = Factory() ? Factory()() : std::make_unique<PlatformInterface>();
  return *current;
}

void PlatformInterface::SetFactory(std::function<std::unique_ptr<PlatformInterface>()> factory) {
  Factory() = std::move(factory);
  // Dropping the instance makes the next Instance() call run the new factory. References taken
  // earlier dangle from here on.
  Current().reset();
}

std::string PlatformInterface::GenerateUUID() {
  static std::mutex mutex;
  static std::mt19937_64 rng{std::random_device{}()};
  uint64_t hi, lo;
  {
    // One lock covers both draws, since the generator's state is shared by all callers.
    std::lock_guard lock(mutex);
    hi = rng();
    lo = rng();
  }
  // These bits lead the third group: 0xabcd becomes 0x4bcd. The next line forces the top two bits
  // of lo to 10, so the fourth group starts with 8, 9, a or b.
  hi = (hi & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
  lo = (lo & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xffff, hi & 0xffff, lo >> 48,
                     lo & 0xffffffffffffULL);
}

std::string PlatformInterface::GetVendorID() {
  // The headless engine's device identifier: the machine id, else the host name.
  std::ifstream in("/etc/machine-id");
  std::string id;
  if (in >> id && !id.empty()) return id;
  char host[256] = {};
  // The buffer starts zeroed and its last byte is withheld from the call, so a truncated name
  // still ends in NUL.
  gethostname(host, sizeof host - 1);
  return host;
}

std::string PlatformInterface::GetDeviceModel() {
  struct utsname u{};
  uname(&u);
  return fmt::format("{} headless", u.machine);
}

std::string PlatformInterface::GetOSNameBase() {
  struct utsname u{};
  uname(&u);
  return fmt::format("{} {}", u.sysname, u.release);
}

// GetOSVersion calls GetOSNameBase directly, so overriding this method alone leaves the version
// answer unchanged.
std::string PlatformInterface::GetOSName() { return GetOSNameBase(); }

std::string PlatformInterface::GetPackageName() { return Settings::Instance().GetString("APP_IDENTIFIER", "com.gorse.game"); }

std::string PlatformInterface::GetStringFromClipboard() { return Clipboard(); }

void PlatformInterface::SetString2Clipboard(const std::string& text) { Clipboard() = text; }

}  // namespace Tandem
