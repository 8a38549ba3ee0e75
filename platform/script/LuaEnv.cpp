#include "platform/script/LuaEnv.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/engine/Log.h"
#include "platform/script/Registry.h"
#include "platform/script/ThreadCheck.h"

namespace script {
namespace {

// Under AddressSanitizer every block goes straight to the C library, so a use after free in
// the VM is still caught instead of landing in a cached block.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCacheBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCacheBlocks = false;
#else
constexpr bool kCacheBlocks = true;
#endif
#else
constexpr bool kCacheBlocks = true;
#endif

void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* core = static_cast<detail::EnvCore*>(ud);
  size_t old = ptr != nullptr ? osize : 0;  // with ptr null, osize is a type tag
  if (nsize == 0) {
    if (kCacheBlocks) core->smallBlocks.Resize(ptr, old, 0);
    else std::free(ptr);
    core->memoryUsed -= old;
    return nullptr;
  }
  if (nsize > old && core->memoryLimit != 0 && core->memoryUsed - old + nsize > core->memoryLimit) {
    return nullptr;  // Lua collects, retries once, then raises "not enough memory"
  }
  void* p = kCacheBlocks ? core->smallBlocks.Resize(ptr, old, nsize) : std::realloc(ptr, nsize);
  if (p == nullptr) return nullptr;
  core->memoryUsed = core->memoryUsed - old + nsize;
  ++core->allocations;
  return p;
}

int Panic(lua_State* L) {
  // Only reached by a bug of ours (an unprotected call); the VM cannot continue.
  const char* msg = lua_tostring(L, -1);
  engine::Log::Errorf("Lua panic (unprotected error): {}", msg != nullptr ? msg : "?");
  std::abort();
}

// package.searchers entry: asks every host loader for the module's bytes.
int HostSearcher(lua_State* L) {
  size_t len = 0;
  const char* name = luaL_checklstring(L, 1, &len);
  detail::EnvCore* core = detail::CoreOf(L);
  detail::CEntry entry(L);
  for (const Loader& loader : core->loaders) {
    std::optional<std::string> bytes;
    bool failed = false;
    try {
      bytes = loader(std::string_view(name, len));
    } catch (const std::exception& e) {
      lua_pushfstring(L, "error loading module '%s': %s", name, e.what());
      failed = true;
    }
    if (failed) return lua_error(L);
    if (!bytes) continue;
    std::string chunkName = std::string("@") + name;
    if (luaL_loadbufferx(L, bytes->data(), bytes->size(), chunkName.c_str(), "t") != LUA_OK) {
      return luaL_error(L, "error loading module '%s':\n\t%s", name, lua_tostring(L, -1));
    }
    lua_pushstring(L, name);
    return 2;
  }
  if (core->loaders.empty()) return 0;  // nothing to say: require's message lists the others
  lua_pushfstring(L, "\n\tno module '%s' in the host's script loaders", name);
  return 1;
}

int GcStep(lua_State* L) {
  lua_gc(L, LUA_GCSTEP, static_cast<int>(lua_tointeger(L, 1)));
  return 0;
}

}  // namespace

LuaEnv::LuaEnv(EnvOptions options) : m_core(std::make_shared<detail::EnvCore>()), m_gcStepKb(options.gcStepKb) {
  m_core->memoryLimit = options.memoryLimit;
  m_core->interceptExit = options.interceptExit;
  lua_State* L = lua_newstate(&Allocate, m_core.get());
  if (L == nullptr) throw std::runtime_error("cannot create a Lua state (out of memory)");
  *static_cast<detail::EnvCore**>(lua_getextraspace(L)) = m_core.get();
  lua_atpanic(L, &Panic);
  m_core->L = L;
  // The standard libraries need memory; a cap too small for them fails here, reported.
  size_t limit = m_core->memoryLimit;
  m_core->memoryLimit = 0;
  m_sandbox = std::make_unique<detail::Sandbox>();
  m_sandbox->options = std::move(options.sandbox);
  CallStatus status = ProtectReported(L, [&](lua_State* S) {
    detail::OpenSandboxedLibraries(S, m_sandbox.get());
    if (m_core->interceptExit) {
      lua_getglobal(S, "os");
      lua_pushcfunction(S, &detail::ExitFunction);
      lua_setfield(S, -2, "exit");
      lua_pop(S, 1);
    }
    // require finds built-ins (preload), then the host's loaders; nothing on the disk.
    lua_getglobal(S, "package");
    lua_createtable(S, 2, 0);
    lua_getfield(S, -2, "searchers");
    lua_rawgeti(S, -1, 1);  // the preload searcher
    lua_rawseti(S, -3, 1);
    lua_pop(S, 1);
    lua_pushcfunction(S, &HostSearcher);
    lua_rawseti(S, -2, 2);
    lua_setfield(S, -2, "searchers");
    lua_pop(S, 1);
  });
  m_core->memoryLimit = limit;
  // Stays at index 1 of the main thread's base frame: top-level calls use it without a push.
  lua_settop(L, 0);
  lua_pushcfunction(L, detail::MessageHandler);
  m_core->handlerAtBase = true;
  if (status != CallStatus::Ok) {
    m_core->L = nullptr;
    lua_close(L);
    throw std::runtime_error("cannot open the Lua standard libraries");
  }
  detail::SetTimeLimit(L, m_sandbox->options.timeLimitSeconds);
}

LuaEnv::~LuaEnv() {
  lua_State* L = m_core->L;
  if (L == nullptr) return;
  CheckMainThread(*m_core, "LuaEnv destruction");
  // Handles that outlive us see a closed environment from here on. Finalizers that run while
  // closing neither unwind an exit nor count against a time limit.
  m_core->L = nullptr;
  m_core->exitUnwinding = false;
  m_core->timeLimit = {};
  lua_sethook(L, nullptr, 0, 0);
  lua_close(L);
  m_core->smallBlocks.Clear();
}

void LuaEnv::AddBuiltin(std::string_view name, lua_CFunction open) {
  if (!CheckMainThread(*m_core, "LuaEnv::AddBuiltin")) return;
  ProtectReported(State(), [&](lua_State* S) {
    luaL_getsubtable(S, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(S, open);
    lua_setfield(S, -2, std::string(name).c_str());
  });
}

void LuaEnv::AddLoader(Loader loader) {
  if (!CheckMainThread(*m_core, "LuaEnv::AddLoader")) return;
  m_core->loaders.push_back(std::move(loader));
}

void LuaEnv::SetFileRoots(std::vector<engine::PathRoot> roots) {
  if (!CheckMainThread(*m_core, "LuaEnv::SetFileRoots")) return;
  m_sandbox->options.fileRoots = std::move(roots);
}

void LuaEnv::SetScriptTimeLimit(double seconds) {
  if (!CheckMainThread(*m_core, "LuaEnv::SetScriptTimeLimit")) return;
  m_sandbox->options.timeLimitSeconds = seconds;
  detail::SetTimeLimit(State(), seconds);
}

void LuaEnv::EndExitUnwinding() {
  if (!CheckMainThread(*m_core, "LuaEnv::EndExitUnwinding") || State() == nullptr) return;
  detail::EndExitUnwinding(State());
}

CallStatus LuaEnv::DoString(std::string_view text, std::string_view chunkName) {
  if (!CheckMainThread(*m_core, "LuaEnv::DoString")) return CallStatus::Refused;
  std::string name(chunkName);
  return ProtectReported(State(), [&](lua_State* S) {
    if (luaL_loadbufferx(S, text.data(), text.size(), name.c_str(), "t") != LUA_OK) lua_error(S);
    lua_call(S, 0, 0);
  });
}

LuaRef LuaEnv::GetGlobal(std::string_view name) const {
  LuaRef result;
  if (!CheckMainThread(*m_core, "LuaEnv::GetGlobal")) return result;
  ProtectReported(State(), [&](lua_State* S) {
    lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushlstring(S, name.data(), name.size());
    lua_gettable(S, -2);
    result = LuaRef::FromStack(S, -1);
  });
  return result;
}

LuaFunction LuaEnv::GetGlobalFunction(std::string_view name) const {
  LuaRef ref = GetGlobal(name);
  if (ref.Type() != LUA_TFUNCTION) return {};
  return LuaFunction(std::move(ref));
}

LuaTable LuaEnv::Globals() const {
  LuaTable result;
  if (!CheckMainThread(*m_core, "LuaEnv::Globals")) return result;
  ProtectReported(State(), [&](lua_State* S) {
    lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    result = LuaTable(LuaRef::FromStack(S, -1));
  });
  return result;
}

bool LuaEnv::Install(const Registry& registry) {
  if (!CheckMainThread(*m_core, "LuaEnv::Install")) return false;
  return ProtectReported(State(), [&](lua_State* S) { registry.InstallInto(S); }) == CallStatus::Ok;
}

void LuaEnv::Tick() {
  if (!CheckMainThread(*m_core, "LuaEnv::Tick")) return;
  m_core->DrainReleases();
  lua_State* L = State();
  // Top-level calls rely on the handler at index 1 and a nearly empty main stack; host code
  // that broke that rule gets the slower, always-safe path from now on.
  if (m_core->handlerAtBase && m_core->cDepth == 0) {
    int top = lua_gettop(L);
    if (top < 1 || top > 4 || lua_tocfunction(L, 1) != &detail::MessageHandler) {
      engine::Log::Errorf("Lua main stack left unbalanced by host code ({} values); top-level calls now push their handler", top);
      m_core->handlerAtBase = false;
    }
  }
  int base = lua_gettop(L);
  m_core->ArmDeadline();  // finalizers are script code too
  lua_pushcfunction(L, detail::MessageHandler);
  lua_pushcfunction(L, &GcStep);
  lua_pushinteger(L, m_gcStepKb);
  int rc = lua_pcall(L, 1, 0, base + 1);
  if (rc != LUA_OK) detail::HandleFailure(L, rc);
  lua_settop(L, base);
}

}  // namespace script
