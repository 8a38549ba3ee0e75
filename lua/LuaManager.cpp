/*
 * Owns the Lua environment and drives the scripts from engine callbacks. Initialize builds the
 * environment, runs the entry chunk, keeps its global functions as handles and then calls the
 * scripts' Awake and Start. From then on the frame callbacks go through CallGlobal, and
 * FrameUpdate also runs the per-second actions that components register. Shutdown disposes
 * components and triggers, calls LuaDestroy and drops the handles, but the environment stays open
 * until CloseEnvironment. m_initialized guards the calls into the scripts, and g_instance names
 * the current manager.
 */
#include "lua/LuaManager.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "boot/core/Settings.h"
#include "lua/DisposableBehaviour.h"
#include "lua/ExportList.h"
#include "lua/LuaEventTrigger.h"
#include "lua/SandboxSettings.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Trace.h"
#include "platform/engine/Time.h"
#include "platform/engine/Tweens.h"
#include "platform/script/json/LuaJson.h"

namespace {
// The live manager; a Ref, so a destroyed manager is never reached through it.
engine::Ref<LuaManager> g_instance;
constexpr std::string_view kKeyPrefix = "Assets/Scripts/Lua/";
constexpr std::string_view kKeySuffix = ".lua.bytes";

// Environments whose manager went away while one of their own calls was still running (a host
// function called by a script destroyed the manager): closed once that call has returned.
std::vector<std::unique_ptr<script::LuaEnv>>& Graveyard() {
  static std::vector<std::unique_ptr<script::LuaEnv>> graveyard;
  return graveyard;
}

// A cDepth of 0 means that no call is running inside that environment, so destroying it cannot cut
// one off.
void CloseFinishedGraveyard() {
  auto& g = Graveyard();
  if (!g.empty()) std::erase_if(g, [](const auto& env) { return env->Core()->cDepth == 0; });
}
}  // namespace

LuaManager::LuaManager() = default;
LuaManager::~LuaManager() = default;

LuaManager* LuaManager::Instance() { return g_instance.get(); }

// The newest manager wins: an earlier one is destroyed with its scene object, and this one is kept
// across scene loads.
void LuaManager::Awake() {
  LuaManager* other = g_instance.get();
  if (other != nullptr && other != this) {
    engine().Destroy(other->sceneObject());
    g_instance.reset();
  }
  engine().scenes().DontDestroyOnLoad(sceneObject());
  g_instance = this;
}

// Turns a module name into its key in the asset map: "ui.Panel" becomes
// "Assets/Scripts/Lua/ui/Panel.lua.bytes". Each dot is replaced by one slash, so the reserved size
// is exact.
std::string LuaManager::LoaderKey(std::string_view fileName) {
  std::string key;
  key.reserve(kKeyPrefix.size() + fileName.size() + kKeySuffix.size());
  key.append(kKeyPrefix);
  for (char c : fileName) key.push_back(c == '.' ? '/' : c);
  key.append(kKeySuffix);
  return key;
}

// An unknown module gives nullopt and not an empty text, which keeps it distinct from a module
// whose file is empty.
std::optional<std::string> LuaManager::CustomLoaderMethod(std::string_view fileName) const {
  auto it = m_luaAssetsMap.find(LoaderKey(fileName));
  if (it == m_luaAssetsMap.end()) return std::nullopt;
  return std::string(it->second.begin(), it->second.end());
}

// Each early return before m_initialized is set leaves the manager not running: frame callbacks do
// nothing and components cannot bind. A half-built environment is closed by the next Initialize or
// by OnDestroy.
void LuaManager::Initialize(LuaAssetsMap luaAssetsMap) {
  engine::Log::Info("[LuaManager]Initialize");
  // The old scripts shut down before their assets are replaced, so that a module loaded during
  // LuaDestroy still comes from the old map.
  if (m_initialized) Shutdown();
  m_luaAssetsMap = std::move(luaAssetsMap);
  // Needed even when Shutdown has run, since that leaves the environment open, and also after an
  // earlier attempt that failed part way.
  CloseEnvironment();
  script::EnvOptions options = m_envOptions;
  if (!m_envOptionsSet) {
    std::string error;
    // An unreadable setting stops the start instead of letting the scripts run without the limit
    // that was meant.
    std::optional<script::EnvOptions> fromSettings = EnvOptionsFromSettings(&error);
    if (!fromSettings) {
      engine::Log::Errorf("[LuaManager]cannot create the Lua environment: {}", error);
      return;
    }
    options.memoryLimit = fromSettings->memoryLimit;
    options.gcStepKb = fromSettings->gcStepKb;
  }
  // There are three cases. Without options set in code, the whole sandbox comes from the settings.
  // With options set but no file roots, just the roots are filled in and the rest is kept. With
  // roots given, the sandbox settings are not read.
  if (!m_envOptionsSet || options.sandbox.fileRoots.empty()) {
    std::string error;
    std::optional<script::SandboxOptions> sandbox = lua::SandboxFromSettings(m_readOnlyDirectories, &error);
    if (!sandbox) {
      engine::Log::Errorf("[LuaManager]cannot create the Lua environment: {}", error);
      return;
    }
    if (m_envOptionsSet) options.sandbox.fileRoots = std::move(sandbox->fileRoots);
    else options.sandbox = std::move(*sandbox);
  }
  try {
    _luaEnvironment = std::make_unique<script::LuaEnv>(options);
  } catch (const std::exception& e) {
    engine::Log::Errorf("[LuaManager]cannot create the Lua environment: {}", e.what());
    return;
  }
  script::LuaEnv& env = *_luaEnvironment;
  // Set before anything is installed or run, so that errors from those steps can reach the hook.
  if (m_errorHook) env.SetErrorHook(m_errorHook);
  if (!env.Install(m_registry != nullptr ? *m_registry : lua::ExportList())) return;
  // Must come before the next chunk, which requires the module and makes it the global json for
  // the entry script.
  env.AddBuiltin("rapidjson", &luaopen_rapidjson);
  if (env.DoString("json = require 'rapidjson'", "chunk") != script::CallStatus::Ok) return;
  engine::Scene* active = engine().scenes().activeScene();
  // In the scene named MapEditor neither the override nor the asset map loader is added. With no
  // active scene a loader is added.
  if (active == nullptr || active->name() != "MapEditor") {
    if (m_loaderOverride) env.AddLoader(m_loaderOverride);
    else env.AddLoader([this](std::string_view name) { return CustomLoaderMethod(name); });
  }
  const script::CallStatus entry = env.DoString(LuaEntry.text, LuaEntry.name);
  if (entry != script::CallStatus::Ok && entry != script::CallStatus::Exit) return;
  // Looked up once, after the entry chunk has defined them: a script that later reassigns one of
  // these globals does not change what is called. A missing function is reported when it is first
  // needed, not here.
  _luaUpdate = env.GetGlobalFunction("LuaUpdate");
  _luaFixedUpdate = env.GetGlobalFunction("LuaFixedUpdate");
  _luaLateUpdate = env.GetGlobalFunction("LuaLateUpdate");
  _luaDestroy = env.GetGlobalFunction("LuaDestroy");
  _luaOnApplicationFocus = env.GetGlobalFunction("LuaOnApplicationFocus");
  _luaOnApplicationPause = env.GetGlobalFunction("LuaOnApplicationPause");
  _createLuaComponentHandler = env.GetGlobalFunction("CreateLuaComponentByName");
  // Before Awake/Start, so that components they create can bind already.
  m_initialized = true;
  // os.exit in the entry chunk: no Awake or Start, but the shutdown (LuaDestroy) still runs.
  if (entry == script::CallStatus::Exit) return;
  // If Awake is missing or fails, Start is skipped, but the manager stays initialized and the
  // frame calls go on.
  if (!CallGlobal(env.GetGlobalFunction("Awake"), "Awake")) return;
  CallGlobal(env.GetGlobalFunction("Start"), "Start");
}

namespace {
// A setting that must be a whole number from 0 to max, written as digits only; 0 when absent.
std::optional<uint64_t> ReadCount(std::string_view name, std::string_view unit, uint64_t max, std::string* error) {
  std::optional<std::string> text = Settings::Instance().Get(name);
  if (!text) return 0;
  uint64_t value = 0;
  const char* begin = text->data();
  const char* end = begin + text->size();
  auto [stop, ec] = std::from_chars(begin, end, value);
  // "64" gives 64. An empty text, "-1", " 64", "64MB" and a number too big for 64 bits are
  // refused, as is a value above max. The check on stop catches trailing characters, since
  // from_chars accepts the digits before them.
  if (text->empty() || ec != std::errc() || stop != end || value > max) {
    *error = fmt::format("setting {} must be a whole number of {} from 0 to {} (0: {}), got \"{}\"", name, unit, max,
                         unit == "MB" ? "no cap" : "one basic step", *text);
    return std::nullopt;
  }
  return value;
}
}  // namespace

std::optional<script::EnvOptions> LuaManager::EnvOptionsFromSettings(std::string* error) {
  // Megabytes become bytes: the largest count whose bytes still fit a size_t.
  std::optional<uint64_t> mb = ReadCount("LUA_MEMORY_LIMIT_MB", "MB", std::numeric_limits<size_t>::max() >> 20, error);
  if (!mb) return std::nullopt;
  // The cap of 1048576 KB also keeps the later cast to int in range.
  std::optional<uint64_t> kb = ReadCount("LUA_GC_STEP_KB", "KB", 1 << 20, error);
  if (!kb) return std::nullopt;
  script::EnvOptions options;
  // A shift by 20 multiplies by 1048576, so 64 MB becomes 67108864 bytes; 0 stays 0 and means no
  // cap.
  options.memoryLimit = static_cast<size_t>(*mb) << 20;
  options.gcStepKb = static_cast<int>(*kb);
  return options;
}

// With a live Lua state the message takes the same route as script errors; otherwise it goes to
// the plain log.
void LuaManager::ReportMissing(const char* global) {
  std::string message = fmt::format("[LuaManager]the entry script defines no function '{}'", global);
  if (_luaEnvironment != nullptr && _luaEnvironment->State() != nullptr) {
    script::ReportLuaError(_luaEnvironment->State(), {message, {}});
  } else {
    engine::Log::Error(message);
  }
}

template <class... A>
bool LuaManager::CallGlobal(const script::LuaFunction& fn, const char* name, const A&... args) {
  // The result is true for CallStatus::Ok alone, so an exit or an error counts as false, as does a
  // missing function.
  if (!fn) {
    ReportMissing(name);
    return false;
  }
  engine::TraceSpan span(name, "script");
  return fn.Call(args...) == script::CallStatus::Ok;
}

script::LuaTable LuaManager::CreateLuaComponentByName(engine::SceneObject* go, const std::string& typeName) {
  if (!m_initialized) return {};
  if (!_createLuaComponentHandler) {
    ReportMissing("CreateLuaComponentByName");
    return {};
  }
  // A failed call ends as an empty table, which LuaComponent::Init tests for and reports.
  return _createLuaComponentHandler.Invoke<script::LuaTable>(go, typeName).value_or(script::LuaTable{});
}

// Duplicates are not filtered: an action registered twice runs twice, and each
// UnregisterUpdatePerSecond removes one of them.
void LuaManager::RegisterUpdatePerSecond(Action action) { m_rgUpdatePerSecondActions.push_back(action); }

void LuaManager::UnregisterUpdatePerSecond(Action action) {
  auto it = std::find(m_rgUpdatePerSecondActions.begin(), m_rgUpdatePerSecondActions.end(), action);
  if (it != m_rgUpdatePerSecondActions.end()) m_rgUpdatePerSecondActions.erase(it);
}

// The copy is purged too, because a component can be destroyed in the middle of
// RunPerSecondActions and its freed address must not be called.
void LuaManager::ForgetUpdatePerSecondTarget(const void* target) {
  std::erase_if(m_rgUpdatePerSecondActions, [target](const Action& a) { return a.target == target; });
  std::erase_if(m_perSecondCopy, [target](const Action& a) { return a.target == target; });
}

void LuaManager::CSharpCallLuaMethod(const std::string& scriptName, const std::string& funcName,
                                     const std::vector<ScriptValue>& argv) {
  // Nothing is called on an environment that is not running (before Initialize, after shutdown).
  if (_luaEnvironment == nullptr || !m_initialized) {
    engine::Log::Errorf("[LuaManager]CSharpCallLuaMethod({}, {}): the scripts are not running", scriptName, funcName);
    return;
  }
  // The names are joined without a separator, so "ab" with "c" and "a" with "bc" share a key. Both
  // stand for the same global function, and the names are passed again with each call, so the
  // result does not depend on the key.
  m_keyScratch.assign(scriptName).append(funcName);
  auto it = _cacheCallLuaFuncDic.find(m_keyScratch);
  if (it == _cacheCallLuaFuncDic.end()) {
    script::LuaFunction fn = _luaEnvironment->GetGlobalFunction("CSharpCallLuaMethod");
    // A missing function is not cached, so the next call looks for it again.
    if (!fn) {
      ReportMissing("CSharpCallLuaMethod");
      return;
    }
    it = _cacheCallLuaFuncDic.emplace(m_keyScratch, std::move(fn)).first;
  }
  it->second.Call(scriptName, funcName, argv);
}

void LuaManager::Update() {
  if (m_initialized) FrameUpdate(engine::Time::deltaTime());
}

void LuaManager::FrameUpdate(float dt) {
  CloseFinishedGraveyard();
  if (!m_initialized) return;
  if (!CallGlobal(_luaUpdate, "LuaUpdate", dt)) return;  // no per-second call, no housekeeping
  m_fDt += dt;
  // Time left over is carried on: 0.95 plus a frame of 0.1 gives 1.05, which runs the actions and
  // keeps 0.05. There is at most one run per frame, so after a frame of 3.5 seconds the backlog is
  // worked off over the following frames.
  if (m_fDt > 1.0f) {
    m_fDt -= 1.0f;
    RunPerSecondActions();
  }
  _luaEnvironment->Tick();
}

void LuaManager::RunPerSecondActions() {
  // A copy: actions registered or removed during the call take effect from the next one.
  m_perSecondCopy.assign(m_rgUpdatePerSecondActions.begin(), m_rgUpdatePerSecondActions.end());
  // Indexed, with the size read again each round, because erasing from the copy during a call
  // would invalidate iterators.
  for (size_t i = 0; i < m_perSecondCopy.size(); ++i) {
    Action action = m_perSecondCopy[i];  // by value: a target going away edits the copy
    action.call(action.target);
  }
}

void LuaManager::FixedUpdate() {
  if (m_initialized) CallGlobal(_luaFixedUpdate, "LuaFixedUpdate");
}

void LuaManager::LateUpdate() {
  if (m_initialized) CallGlobal(_luaLateUpdate, "LuaLateUpdate");
}

void LuaManager::OnApplicationPause(bool paused) {
  if (m_initialized) CallGlobal(_luaOnApplicationPause, "LuaOnApplicationPause", paused);
}

void LuaManager::OnApplicationFocus(bool focused) {
  if (m_initialized) CallGlobal(_luaOnApplicationFocus, "LuaOnApplicationFocus", focused);
}

void LuaManager::OnApplicationQuit() {
  // Quitting reaches the scripts as a pause with true.
  if (m_initialized) CallGlobal(_luaOnApplicationPause, "LuaOnApplicationPause", true);
}

void LuaManager::OnDisable() { Shutdown(); }

// Shutdown does nothing if OnDisable already ran it; CloseEnvironment is still needed to release
// the environment.
void LuaManager::OnDestroy() {
  Shutdown();
  CloseEnvironment();
  // When a newer manager has taken over, g_instance already names that one and must be left alone.
  if (g_instance.get() == this) g_instance.reset();
}

// The order matters: components and triggers are released while the environment still runs, so
// each script's OnDestroy comes before the global LuaDestroy. m_initialized is cleared last, which
// lets calls made by those functions through the manager still work.
void LuaManager::Shutdown() {
  if (!m_initialized) return;
  // After an os.exit the scripts stopped at once; their shutdown functions run again now.
  if (_luaEnvironment != nullptr) _luaEnvironment->EndExitUnwinding();
  // Copies: disposing may destroy components, which changes the live lists.
  std::vector<engine::Ref<DisposableBehaviour>> disposables(DisposableBehaviour::All().begin(),
                                                            DisposableBehaviour::All().end());
  // A Ref whose component was destroyed by an earlier LuaDispose gives null and is skipped.
  for (auto& d : disposables)
    if (DisposableBehaviour* p = d.get()) p->LuaDispose();
  std::vector<engine::Ref<LuaEventTrigger>> triggers(LuaEventTrigger::All().begin(), LuaEventTrigger::All().end());
  for (auto& t : triggers)
    if (LuaEventTrigger* p = t.get()) p->ClearLuaEvent();
  CallGlobal(_luaDestroy, "LuaDestroy");
  // Done after LuaDestroy, so tweens started there are stopped as well.
  engine().tweens().KillAll(false);  // stopped, not completed
  DropHandles();
  m_initialized = false;
}

void LuaManager::DropHandles() {
  _luaUpdate.Reset();
  _luaFixedUpdate.Reset();
  _luaLateUpdate.Reset();
  _luaDestroy.Reset();
  _luaOnApplicationFocus.Reset();
  _luaOnApplicationPause.Reset();
  _createLuaComponentHandler.Reset();
}

void LuaManager::CloseEnvironment() {
  DropHandles();
  // The cached functions belong to the environment that is about to close, so they are released
  // first.
  _cacheCallLuaFuncDic.clear();
  m_initialized = false;
  if (_luaEnvironment != nullptr && _luaEnvironment->Core()->cDepth > 0) {
    // Closing the VM from inside one of its own calls would pull the stack from under it.
    Graveyard().push_back(std::move(_luaEnvironment));
    return;
  }
  _luaEnvironment.reset();
  CloseFinishedGraveyard();
}

// Finished environments are closed first, so the count covers those still inside a call.
size_t LuaManager::PendingEnvironmentCloses() {
  CloseFinishedGraveyard();
  return Graveyard().size();
}
