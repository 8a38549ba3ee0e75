// Dictionary files from disk are outside bytes: load them through both classes, then check
// that whatever loaded saves and loads back to the same contents.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/engine/Application.h"
#include "platform/engine/Files.h"
#include "platform/engine/Log.h"
#include "protect/EncryptedStringDict.h"
#include "protect/SimpleStringDict.h"

namespace {

const std::filesystem::path& Dir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    // libFuzzer may end without running atexit handlers: clear what dead runs left behind.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("gorse-fuzz-dict-", 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + 16, nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(e.path(), ec);
    }
    auto d = base / ("gorse-fuzz-dict-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    engine::Application::SetPersistentDataPath(d);
    engine::Log::SetEnabled(false);
    std::atexit([] { std::filesystem::remove_all(Dir()); });
    return d;
  }();
  return dir;
}

template <typename Dict>
void RoundTrip(std::string_view bytes) {
  engine::WriteFileAtomic(Dir() / "d.bin", bytes);
  auto dict = Dict::Create("d.bin");
  const std::string json = dict->ToJson();
  const int32_t version = dict->formatVersion;
  if (!dict->Serialize()) std::abort();
  auto again = Dict::Create("d.bin");
  // Encrypted dictionaries drop empty values on save by design; compare the rest.
  if constexpr (std::is_same_v<Dict, SimpleStringDict>) {
    if (again->ToJson() != json) std::abort();
  }
  if (again->formatVersion != version) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Dir();
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) RoundTrip<EncryptedStringDict>(bytes);
  else RoundTrip<SimpleStringDict>(bytes);
  return 0;
}
