// LuaManager: owns the one Lua environment of the game. Starts the scripts from the script map
// (entry script, loader, fixed globals, Awake/Start), forwards frame, physics, late, pause,
// focus and quit events to them, runs the per-second actions, and shuts the scripts down when
// disabled. Scripts cannot see it. Main thread only, like the environment.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lua/ScriptValue.h"
#include "platform/engine/Component.h"
#include "platform/script/LuaEnv.h"

using LuaAssetsMap = std::map<std::string, std::vector<uint8_t>, std::less<>>;

// A text asset set in the scene: its name is the chunk name its text runs under.
struct TextAsset {
  std::string name;
  std::string text;
};

// Not copied by Instantiate (left out with a warning): it is the one owner of the environment.
class LuaManager : public engine::Component {
 public:
  // A host action for the per-second registry. Two actions are equal when they call the same
  // method on the same object: Of<&T::Method>(object).
  struct Action {
    void* target = nullptr;
    void (*call)(void*) = nullptr;
    bool operator==(const Action&) const = default;
    template <auto Method, class T>
    static Action Of(T* object) {
      return {object, [](void* p) { (static_cast<T*>(p)->*Method)(); }};
    }
  };

  LuaManager();
  ~LuaManager() override;

  // The live manager (the newest created), or null.
  static LuaManager* Instance();

  TextAsset LuaEntry;

  void Initialize(LuaAssetsMap luaAssetsMap);
  // "Assets/Scripts/Lua/" + fileName with '.' → '/' + ".lua.bytes", looked up in the map.
  std::optional<std::string> CustomLoaderMethod(std::string_view fileName) const;
  static std::string LoaderKey(std::string_view fileName);

  // Calls the script factory "CreateLuaComponentByName"(go, typename); empty on failure.
  script::LuaTable CreateLuaComponentByName(engine::SceneObject* go, const std::string& typeName);

  void RegisterUpdatePerSecond(Action action);
  void UnregisterUpdatePerSecond(Action action);
  // Removes every action on target (an object that goes away while registered).
  void ForgetUpdatePerSecondTarget(const void* target);

  // Calls the global "CSharpCallLuaMethod"(scriptName, funcName, argv); the function is looked
  // up once per scriptName + funcName.
  void CSharpCallLuaMethod(const std::string& scriptName, const std::string& funcName,
                           const std::vector<ScriptValue>& argv);

  bool Initialized() const { return m_initialized; }
  script::LuaEnv* Environment() const { return _luaEnvironment.get(); }

  // The export list that each new environment gets (default lua::ExportList()): a host with a
  // registry of its own sets it before Initialize. The environment keeps the classes it installed
  // alive, so the registry need only live until Initialize has returned.
  void SetRegistry(const script::Registry* registry) { m_registry = registry; }

  // Replaces the content loader (the exec console resolves modules from files).
  void SetScriptLoader(script::Loader loader) { m_loaderOverride = std::move(loader); }
  // Without a call, Initialize reads the settings "LUA_MEMORY_LIMIT_MB" (0: no cap) and
  // "LUA_GC_STEP_KB" (0: one basic collector step per frame), see EnvOptionsFromSettings.
  void SetEnvOptions(script::EnvOptions options) {
    m_envOptions = options;
    m_envOptionsSet = true;
  }
  // Directories the scripts' file functions may read, besides the writable directory (which
  // they may also write): the console's script directory, a content directory on disk.
  void SetReadOnlyDirectories(std::vector<std::filesystem::path> dirs) { m_readOnlyDirectories = std::move(dirs); }
  // The options that the settings "LUA_MEMORY_LIMIT_MB" and "LUA_GC_STEP_KB" ask for: each a
  // whole number from 0 written as nothing else ("64", not "64 ", 1.5 or -1), within what the
  // process can address. Otherwise nothing, and error names the setting and its value.
  static std::optional<script::EnvOptions> EnvOptionsFromSettings(std::string* error);

  // Told of every Lua error of every environment this manager creates.
  void SetErrorHook(script::ErrorHook hook) { m_errorHook = std::move(hook); }

  // The frame algorithm with an explicit delta time (Update passes the engine's).
  void FrameUpdate(float dt);
  // The shutdown steps (run when the component is disabled); nothing when not initialised.
  void Shutdown();
  float SecondsAccumulated() const { return m_fDt; }
  // Environments waiting to close because a manager went away during one of their calls.
  static size_t PendingEnvironmentCloses();
  size_t CachedCallCount() const { return _cacheCallLuaFuncDic.size(); }

 protected:
  void Awake() override;
  void Update() override;
  void FixedUpdate() override;
  void LateUpdate() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationFocus(bool focused) override;
  void OnApplicationQuit() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  // Reports a missing global as a script error (counted with the environment's errors).
  void ReportMissing(const char* global);
  // Calls fn(args) or reports name missing. False when the call did not succeed.
  template <class... A>
  bool CallGlobal(const script::LuaFunction& fn, const char* name, const A&... args);
  void RunPerSecondActions();
  void DropHandles();
  // The environment goes away: handles, the call cache (they point into it), the state.
  void CloseEnvironment();

  std::unique_ptr<script::LuaEnv> _luaEnvironment;
  LuaAssetsMap m_luaAssetsMap;
  bool m_initialized = false;
  float m_fDt = 1.0f;
  script::LuaFunction _luaUpdate;
  script::LuaFunction _luaFixedUpdate;
  script::LuaFunction _luaLateUpdate;
  script::LuaFunction _luaDestroy;
  script::LuaFunction _luaOnApplicationFocus;
  script::LuaFunction _luaOnApplicationPause;
  script::LuaFunction _createLuaComponentHandler;
  std::unordered_map<std::string, script::LuaFunction> _cacheCallLuaFuncDic;
  std::vector<Action> m_rgUpdatePerSecondActions;
  std::vector<Action> m_perSecondCopy;  // reused: the per-second copy allocates only when it grows
  std::string m_keyScratch;
  script::Loader m_loaderOverride;
  const script::Registry* m_registry = nullptr;
  script::EnvOptions m_envOptions;
  bool m_envOptionsSet = false;
  script::ErrorHook m_errorHook;
  std::vector<std::filesystem::path> m_readOnlyDirectories;
};
