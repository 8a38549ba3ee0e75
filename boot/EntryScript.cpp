/*
 * Sets up a LuaManager on a new object, runs the entry chunk from the constructor, and afterwards
 * watches for errors and the exit code. The manager belongs to the engine, so it is held through a
 * reference that can become null, while the error count and the exit code live here.
 */
#include "boot/EntryScript.h"

#include "platform/engine/SceneObject.h"

namespace boot {

EntryScript::EntryScript(Host& host, std::string chunkName, std::string text, script::Loader loader,
                         std::vector<std::filesystem::path> readOnly) {
  engine::SceneObject* object = host.engine().CreateObject("LuaManager");
  auto* manager = object->AddComponent<LuaManager>();
  manager->SetRegistry(&host.exports());
  // The hook holds this object's address, so it must stay in place while the manager can report
  // errors.
  manager->SetErrorHook([this](std::string_view, std::string_view) { ++m_errors; });
  if (loader) manager->SetScriptLoader(std::move(loader));
  manager->SetReadOnlyDirectories(std::move(readOnly));
  manager->LuaEntry = {std::move(chunkName), std::move(text)};
  // Runs the chunk, so everything above has to be set first.
  manager->Initialize({});
  m_manager = engine::Ref<LuaManager>(manager);
  m_started = manager->Initialized() && !exitCode();
}

std::optional<int> EntryScript::exitCode() {
  // Once seen, the code is kept and outlives the manager.
  if (m_exitCode) return m_exitCode;
  LuaManager* manager = m_manager.get();
  if (manager == nullptr) return std::nullopt;
  if (script::LuaEnv* env = manager->Environment(); env != nullptr && env->ExitCode()) m_exitCode = env->ExitCode();
  return m_exitCode;
}

void EntryScript::QuitOnExit(Host& host) {
  // The hook captures both by reference; they must outlive the frames it runs in.
  host.SetFrameHook([this, &host] {
    if (exitCode()) host.loop().RequestQuit();
  });
}

}  // namespace boot
