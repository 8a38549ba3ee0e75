// The scripts' `json` module: argument handling and the module table; the work is done by
// JsonEncoder and JsonDecoder, one of each kept per Lua state.
#include "platform/script/json/LuaJson.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/Files.h"
#include "platform/script/json/JsonDecoder.h"
#include "platform/script/json/JsonEncoder.h"
#include "platform/script/json/JsonNull.h"

namespace script::json {
namespace {

// Upvalues shared by every function of the module.
constexpr int kStateUpvalue = 1;
constexpr int kObjectMarkUpvalue = 2;
constexpr int kArrayMarkUpvalue = 3;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct ModuleState {
  JsonEncoder encoder;
  JsonDecoder decoder;
};

using StateSlot = std::unique_ptr<ModuleState>;

int CollectState(lua_State* L) {
  static_cast<StateSlot*>(lua_touserdata(L, 1))->reset();
  return 0;
}

ModuleState& State(lua_State* L) {
  auto* slot = static_cast<StateSlot*>(lua_touserdata(L, lua_upvalueindex(kStateUpvalue)));
  if (slot == nullptr || !*slot) luaL_error(L, "json: the module's state has already been released");
  return **slot;
}

// The per-state encoder or decoder, unless a finalizer run by the collector in the middle of
// an encode or decode calls back into the module: that nested call gets a fresh one.
template <class Codec>
Codec& Pick(Codec& shared, std::unique_ptr<Codec>& spare) {
  if (!shared.busy()) return shared;
  spare = std::make_unique<Codec>();
  return *spare;
}

JsonDecoder::Marks DecodeMarks() {
  return JsonDecoder::Marks{lua_upvalueindex(kObjectMarkUpvalue), lua_upvalueindex(kArrayMarkUpvalue)};
}

// Option fields are read like Lua reads them: any true value switches a flag on.
bool FlagField(lua_State* L, int arg, const char* name) {
  lua_getfield(L, arg, name);
  const bool on = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return on;
}

JsonEncoder::Options ReadOptions(lua_State* L, int arg) {
  JsonEncoder::Options options;
  options.object_metatable = lua_topointer(L, lua_upvalueindex(kObjectMarkUpvalue));
  options.array_metatable = lua_topointer(L, lua_upvalueindex(kArrayMarkUpvalue));
  if (lua_isnoneornil(L, arg)) return options;
  luaL_checktype(L, arg, LUA_TTABLE);
  options.pretty = FlagField(L, arg, "pretty");
  options.sort_keys = FlagField(L, arg, "sort_keys");
  options.empty_table_as_array = FlagField(L, arg, "empty_table_as_array");
  lua_getfield(L, arg, "max_depth");
  if (lua_isnumber(L, -1)) {
    const double depth = std::floor(lua_tonumber(L, -1));
    if (!(depth >= 0))
      options.max_depth = 0;
    else if (depth > JsonEncoder::kMaxNesting)
      options.max_depth = JsonEncoder::kMaxNesting;
    else
      options.max_depth = static_cast<int>(depth);
  }
  lua_pop(L, 1);
  return options;
}

int Encode(lua_State* L) {
  luaL_checkany(L, 1);
  const JsonEncoder::Options options = ReadOptions(L, 2);
  std::unique_ptr<JsonEncoder> spare;
  JsonEncoder& encoder = Pick(State(L).encoder, spare);
  if (!encoder.Encode(L, 1, options)) {
    return luaL_error(L, "json.encode: %s", encoder.error().c_str());
  }
  const std::string_view text = encoder.text();
  lua_pushlstring(L, text.data(), text.size());
  encoder.TrimBuffer();
  return 1;
}

int Decode(lua_State* L) {
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  std::unique_ptr<JsonDecoder> spare;
  JsonDecoder& decoder = Pick(State(L).decoder, spare);
  return decoder.Push(L, std::string_view(text, length), DecodeMarks());
}

// The path argument at arg, ready to act on: a NUL byte is refused (the system would stop at
// it and act on a shorter name), and when the host installed its confinement rule in the
// registry ("gorse.confine": function(path, "r"|"w") -> path | nil, why) the path goes through
// it. nullopt with *error set on refusal.
std::optional<std::string> FilePath(lua_State* L, int arg, const char* mode, std::string* error) {
  std::size_t length = 0;
  const char* path = luaL_checklstring(L, arg, &length);
  if (std::memchr(path, '\0', length) != nullptr) {
    *error = std::string("path contains a NUL byte: ") + path;
    return std::nullopt;
  }
  if (lua_getfield(L, LUA_REGISTRYINDEX, "gorse.confine") != LUA_TFUNCTION) {
    lua_pop(L, 1);
    return std::string(path, length);
  }
  lua_pushvalue(L, arg);
  lua_pushstring(L, mode);
  lua_call(L, 2, 2);
  std::optional<std::string> result;
  if (lua_type(L, -2) == LUA_TSTRING) {
    result.emplace(lua_tostring(L, -2), lua_rawlen(L, -2));
  } else {
    const char* why = lua_tostring(L, -1);
    *error = why != nullptr ? why : "path refused";
  }
  lua_pop(L, 2);
  return result;
}

// A file that cannot be read (or may not be) raises; a file that is not JSON gives nil and the
// parse error.
int Load(lua_State* L) {
  std::string error;
  const std::optional<std::string> path = FilePath(L, 1, "r", &error);
  if (!path) return luaL_error(L, "json.load: %s", error.c_str());
  const std::optional<std::string> text = engine::ReadFileText(*path, &error);
  if (!text) return luaL_error(L, "json.load: %s", error.c_str());
  std::string_view view(*text);
  std::size_t skipped = 0;
  if (view.starts_with(kUtf8Bom)) {
    view.remove_prefix(kUtf8Bom.size());
    skipped = kUtf8Bom.size();
  }
  std::unique_ptr<JsonDecoder> spare;
  JsonDecoder& decoder = Pick(State(L).decoder, spare);
  return decoder.Push(L, view, DecodeMarks(), skipped);
}

// true, or false and why. The file is replaced atomically: a value that cannot be encoded or a
// failed write leaves the previous file as it was.
int Dump(lua_State* L) {
  luaL_checkany(L, 1);
  std::string error;
  const std::optional<std::string> path = FilePath(L, 2, "w", &error);
  if (!path) {
    lua_pushboolean(L, 0);
    lua_pushfstring(L, "json.dump: %s", error.c_str());
    return 2;
  }
  const JsonEncoder::Options options = ReadOptions(L, 3);
  std::unique_ptr<JsonEncoder> spare;
  JsonEncoder& encoder = Pick(State(L).encoder, spare);
  if (!encoder.Encode(L, 1, options)) {
    lua_pushboolean(L, 0);
    lua_pushfstring(L, "json.dump: %s", encoder.error().c_str());
    return 2;
  }
  const bool written = engine::WriteFileAtomic(*path, encoder.text(), &error);
  encoder.TrimBuffer();
  if (!written) {
    lua_pushboolean(L, 0);
    lua_pushfstring(L, "json.dump: %s", error.c_str());
    return 2;
  }
  lua_pushboolean(L, 1);
  return 1;
}

// json.object([t]) / json.array([t]): the table (or a new one) marked with `__jsontype`. A table
// with a metatable of its own keeps it and gets the field; the shared marks are swapped, never
// rewritten, so marking one decoded table cannot change how every other one encodes.
int Mark(lua_State* L, const char* type, int own_upvalue, int other_upvalue) {
  if (lua_isnoneornil(L, 1)) {
    lua_createtable(L, 0, 0);
    lua_pushvalue(L, lua_upvalueindex(own_upvalue));
    lua_setmetatable(L, -2);
    return 1;
  }
  if (!lua_istable(L, 1))
    return luaL_argerror(L, 1, lua_pushfstring(L, "table expected, got %s", luaL_typename(L, 1)));
  lua_settop(L, 1);
  if (lua_getmetatable(L, 1) &&
      !lua_rawequal(L, -1, lua_upvalueindex(own_upvalue)) &&
      !lua_rawequal(L, -1, lua_upvalueindex(other_upvalue))) {
    lua_pushstring(L, type);
    lua_setfield(L, -2, "__jsontype");
    lua_settop(L, 1);
    return 1;
  }
  lua_settop(L, 1);
  lua_pushvalue(L, lua_upvalueindex(own_upvalue));
  lua_setmetatable(L, 1);
  return 1;
}

int Object(lua_State* L) { return Mark(L, "object", kObjectMarkUpvalue, kArrayMarkUpvalue); }
int Array(lua_State* L) { return Mark(L, "array", kArrayMarkUpvalue, kObjectMarkUpvalue); }

const luaL_Reg kFunctions[] = {
    {"encode", Encode}, {"decode", Decode}, {"load", Load},   {"dump", Dump},
    {"object", Object}, {"array", Array},   {nullptr, nullptr},
};

void PushMark(lua_State* L, const char* type) {
  lua_createtable(L, 0, 1);
  lua_pushstring(L, type);
  lua_setfield(L, -2, "__jsontype");
}

}  // namespace
}  // namespace script::json

int luaopen_rapidjson(lua_State* L) {
  using namespace script::json;
  lua_createtable(L, 0, 10);  // [module]

  // The state's metatable exists before the state, so a failed allocation leaks nothing.
  lua_createtable(L, 0, 2);  // [module, mt]
  lua_pushcfunction(L, CollectState);
  lua_setfield(L, -2, "__gc");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  void* memory = lua_newuserdata(L, sizeof(StateSlot));  // [module, mt, slot]
  auto* slot = new (memory) StateSlot();
  lua_insert(L, -2);
  lua_setmetatable(L, -2);  // [module, slot]
  *slot = std::make_unique<ModuleState>();

  PushMark(L, "object");  // [module, slot, object mark]
  PushMark(L, "array");   // [module, slot, object mark, array mark]
  luaL_setfuncs(L, kFunctions, 3);  // [module]

  lua_pushcfunction(L, PushNull);
  lua_setfield(L, -2, "null");
  lua_pushliteral(L, "rapidjson");
  lua_setfield(L, -2, "_NAME");
  lua_pushliteral(L, "gorse-1");
  lua_setfield(L, -2, "_VERSION");
  return 1;
}
