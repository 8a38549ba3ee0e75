#include "platform/engine/Application.h"

#include "platform/engine/Engine.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace engine {
namespace {

std::mutex g_mutex;
std::filesystem::path g_dataPath;

std::filesystem::path DefaultDataPath() {
  if (const char* dir = std::getenv("GORSE_DATA_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "gorse";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "gorse";
  return std::filesystem::temp_directory_path() / "gorse";
}

}  // namespace

std::filesystem::path Application::PersistentDataPath() {
  std::lock_guard lock(g_mutex);
  if (g_dataPath.empty()) g_dataPath = DefaultDataPath();
  std::error_code ignored;
  std::filesystem::create_directories(g_dataPath, ignored);
  return g_dataPath;
}

void Application::SetPersistentDataPath(std::filesystem::path path) {
  std::lock_guard lock(g_mutex);
  g_dataPath = std::move(path);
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
