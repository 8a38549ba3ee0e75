// Turns JSON text into Lua values on the stack.
#include "platform/script/json/RapidJsonConfig.h"

#include "platform/script/json/JsonDecoder.h"

#include <cassert>
#include <cstdint>
#include <limits>
#include <vector>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "platform/script/json/JsonNull.h"

namespace script::json {
namespace {

// Entries of one container wait on the Lua stack until it closes, so its table is created at
// its final size in one allocation instead of being rehashed while it grows. Past a batch the
// pending entries are moved into the table, which bounds the stack use per nesting level.
constexpr lua_Integer kArrayBatch = 256;
constexpr lua_Integer kObjectBatch = 128;  // pairs: two slots each
// Slots an event may need above the top: one value plus the table and its metatable, or two
// copies while a batch is stored.
constexpr int kSlotsPerEvent = 4;

struct Frame {
  int base;            // slot holding the table (a nil placeholder until it is made)
  lua_Integer count;   // entries seen so far (array elements or object members)
  lua_Integer stored;  // entries already moved into the table
  bool is_array;
  bool table_made;
};

enum class Refusal { kNone, kTooDeep, kNoStack };

class StackBuilder {
 public:
  StackBuilder(lua_State* L, std::vector<Frame>& frames, const JsonDecoder::Marks& marks)
      : m_L(L), m_frames(frames), m_marks(marks) {}

  bool Null() { return Room() && (PushNull(m_L), Added()); }
  bool Bool(bool b) { return Room() && (lua_pushboolean(m_L, b), Added()); }
  bool Int(int i) { return Integer(i); }
  bool Uint(unsigned u) { return Integer(static_cast<lua_Integer>(u)); }
  bool Int64(std::int64_t i) { return Integer(static_cast<lua_Integer>(i)); }
  bool Uint64(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<lua_Integer>::max()))
      return Integer(static_cast<lua_Integer>(u));
    return Double(static_cast<double>(u));
  }
  bool Double(double d) { return Room() && (lua_pushnumber(m_L, d), Added()); }
  bool RawNumber(const char*, rj::SizeType, bool) { return false; }  // not enabled
  bool String(const char* s, rj::SizeType n, bool) {
    return Room() && (lua_pushlstring(m_L, s, n), Added());
  }
  bool Key(const char* s, rj::SizeType n, bool) { return Room() && (lua_pushlstring(m_L, s, n), true); }
  bool StartObject() { return Open(false); }
  bool EndObject(rj::SizeType) { return Close(); }
  bool StartArray() { return Open(true); }
  bool EndArray(rj::SizeType) { return Close(); }

  Refusal refusal() const { return m_refusal; }

 private:
  bool Integer(lua_Integer i) { return Room() && (lua_pushinteger(m_L, i), Added()); }

  bool Room() {
    if (lua_checkstack(m_L, kSlotsPerEvent)) return true;
    m_refusal = Refusal::kNoStack;
    return false;
  }

  bool Open(bool is_array) {
    if (m_frames.size() >= static_cast<std::size_t>(JsonDecoder::kMaxNesting)) {
      m_refusal = Refusal::kTooDeep;
      return false;
    }
    if (!Room()) return false;
    lua_pushnil(m_L);
    m_frames.push_back(Frame{lua_gettop(m_L), 0, 0, is_array, false});
    return true;
  }

  bool Close() {
    if (!Room()) return false;
    Store(m_frames.back());
    m_frames.pop_back();
    return Added();
  }

  // A value (scalar or just-closed container) is on top: it belongs to the open container.
  bool Added() {
    if (m_frames.empty()) return true;
    Frame& f = m_frames.back();
    ++f.count;
    if (f.count - f.stored >= (f.is_array ? kArrayBatch : kObjectBatch)) Store(f);
    return true;
  }

  void Store(Frame& f) {
    const lua_Integer pending = f.count - f.stored;
    if (!f.table_made) {
      // Closing: the exact size. A first batch: its size, growing by doublings from there.
      const int size = static_cast<int>(pending);
      lua_createtable(m_L, f.is_array ? size : 0, f.is_array ? 0 : size);
      lua_pushvalue(m_L, f.is_array ? m_marks.array_metatable : m_marks.object_metatable);
      lua_setmetatable(m_L, -2);
      lua_replace(m_L, f.base);
      f.table_made = true;
    }
    if (f.is_array) {
      // From the top down, popping. Past the array part the first store (the highest index)
      // makes Lua resize it once to cover the whole batch.
      for (lua_Integer i = f.count; i > f.stored; --i) lua_rawseti(m_L, f.base, i);
    } else {
      // In document order, so a repeated member name keeps its last value.
      const int first = f.base + 1;
      for (lua_Integer i = 0; i < pending; ++i) {
        lua_pushvalue(m_L, first + static_cast<int>(2 * i));
        lua_pushvalue(m_L, first + static_cast<int>(2 * i + 1));
        lua_rawset(m_L, f.base);
      }
      lua_settop(m_L, f.base);
    }
    f.stored = f.count;
  }

  lua_State* m_L;
  std::vector<Frame>& m_frames;
  const JsonDecoder::Marks& m_marks;
  Refusal m_refusal = Refusal::kNone;
};

constexpr unsigned kParseFlags = rj::kParseIterativeFlag | rj::kParseFullPrecisionFlag;

int PushFailure(lua_State* L, int top, const char* message, std::size_t offset) {
  lua_settop(L, top);
  lua_pushnil(L);
  lua_pushfstring(L, "%s (%I)", message, static_cast<LUAI_UACINT>(offset));
  return 2;
}

}  // namespace

struct JsonDecoder::Impl {
  rj::Reader reader;
  std::vector<Frame> frames;
};

JsonDecoder::JsonDecoder() : m_impl(std::make_unique<Impl>()) {}
JsonDecoder::~JsonDecoder() = default;

int JsonDecoder::Push(lua_State* L, std::string_view text, const Marks& marks, std::size_t offset_base) {
  assert(text.data()[text.size()] == '\0');
  struct BusyScope {
    bool& flag;
    explicit BusyScope(bool& f) : flag(f) { flag = true; }
    ~BusyScope() { flag = false; }
  } busy(m_busy);

  // Marks may be relative indices; pin them before the stack moves.
  const Marks pinned{lua_absindex(L, marks.object_metatable), lua_absindex(L, marks.array_metatable)};
  const int top = lua_gettop(L);
  m_impl->frames.clear();
  StackBuilder builder(L, m_impl->frames, pinned);
  rj::StringStream stream(text.data());
  const rj::ParseResult result = m_impl->reader.Parse<kParseFlags>(stream, builder);
  if (!result) {
    const char* message = rj::GetParseError_En(result.Code());
    if (result.Code() == rj::kParseErrorTermination) {
      if (builder.refusal() == Refusal::kTooDeep)
        message = "The document is nested deeper than 1000 levels.";
      else if (builder.refusal() == Refusal::kNoStack)
        message = "The document needs more Lua stack than is left.";
    }
    return PushFailure(L, top, message, offset_base + result.Offset());
  }
  // The reader stops at a NUL byte; anything after one inside the text is trailing garbage.
  if (stream.Tell() < text.size())
    return PushFailure(L, top, rj::GetParseError_En(rj::kParseErrorDocumentRootNotSingular),
                       offset_base + stream.Tell());
  return 1;
}

}  // namespace script::json
