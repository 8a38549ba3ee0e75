/*
 * Keeps one process-wide data path behind a mutex, with an atomic version beside it so that
 * readers can notice a change without taking the lock. The path is chosen on first use or set
 * explicitly, and both ways go through TakePathLocked, which stores it, creates the directory and
 * moves the version. The remaining calls forward to the current engine and fall back to a neutral
 * result when there is none.
 */
#include "platform/engine/Application.h"

#include "platform/engine/Engine.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/engine/Log.h"

namespace engine {
namespace {

// Guards g_dataPath. It is not recursive, so code that holds it must not call PersistentDataPath
// or SetPersistentDataPath.
std::mutex g_mutex;
std::filesystem::path g_dataPath;
// 0 until a path is taken; moves on every change. Readers compare it for equality only.
std::atomic<uint64_t> g_version{0};

std::filesystem::path DefaultDataPath() {
  // The first variable that is set and not empty wins. This one is used as it stands, while the
  // fallbacks below append their own subdirectory.
  if (const char* dir = std::getenv("GORSE_DATA_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "gorse";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "gorse";
  return std::filesystem::temp_directory_path() / "gorse";
}

// Called with g_mutex held.
void TakePathLocked(std::filesystem::path path) {
  g_dataPath = std::move(path);
  std::error_code ec;
  // The error_code overload reports failure without throwing. The path stays in place even if the
  // directory could not be made.
  std::filesystem::create_directories(g_dataPath, ec);
  if (ec) Log::Warningf("persistent data directory {} cannot be created: {}", g_dataPath.string(), ec.message());
  // Moved after the path is stored and still under the lock, so a reader that sees the new number
  // and then asks for the path gets this one or a later one.
  g_version.fetch_add(1, std::memory_order_release);
}

}  // namespace

std::filesystem::path Application::PersistentDataPath() {
  std::lock_guard lock(g_mutex);
  if (g_dataPath.empty()) TakePathLocked(DefaultDataPath());
  return g_dataPath;
}

void Application::SetPersistentDataPath(std::filesystem::path path) {
  std::lock_guard lock(g_mutex);
  // An empty g_dataPath means that no path has been taken yet, so an empty argument is replaced by
  // the default and not stored.
  if (path.empty()) path = DefaultDataPath();
  TakePathLocked(std::move(path));
}

uint64_t Application::PersistentDataPathVersion() {
  uint64_t version = g_version.load(std::memory_order_acquire);
  if (version != 0) return version;
  // If several threads arrive here together, the lock lets one take the default; the others find
  // the path set and do not move the version again.
  PersistentDataPath();  // takes the default, which moves the version
  return g_version.load(std::memory_order_acquire);
}

bool Application::isPlaying() { return Engine::Current() != nullptr; }

void Application::Quit() {
  if (Engine* e = Engine::Current()) e->RequestQuit();
}

int Application::targetFrameRate() {
  Engine* e = Engine::Current();
  return e ? e->targetFrameRate() : 0;
}

void Application::SetTargetFrameRate(int fps) {
  if (Engine* e = Engine::Current()) e->SetTargetFrameRate(fps);
}

}  // namespace engine
