// Turns one Lua value into JSON text.
#include "platform/script/json/RapidJsonConfig.h"

#include "platform/script/json/JsonEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/script/json/JsonNull.h"

namespace script::json {
namespace {

// Thrown only through the encoder's own frames (never across a Lua call) and caught in Encode.
struct Failure {
  std::string message;
};

// One table being encoded, and which of its entries is being written (for error locations).
struct Step {
  const void* table;
  const char* key = nullptr;  // a Lua string on the stack while it is the current key
  std::size_t key_length = 0;
  lua_Integer index = 0;
  bool in_array = false;
};

struct SortKey {
  std::size_t offset;  // into the key byte arena, which may move while nested tables add keys
  std::size_t length;
};

// Plain ASCII ranges, so the result doesn't depend on the locale. "item_1" passes, while "" and
// "1st" fail, and PathText then writes them in brackets and quotes.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

// Both writers are built on the same buffer, so `out` has to stay declared before them. The
// vectors and the key arena live here rather than in the walker so that their storage can serve
// later calls.
struct JsonEncoder::Impl {
  rj::StringBuffer out;
  rj::Writer<rj::StringBuffer> writer{out};
  rj::PrettyWriter<rj::StringBuffer> pretty{out};
  std::vector<Step> path;
  std::string key_bytes;
  std::vector<SortKey> keys;
};

namespace {

template <class Writer>
class Walker {
 public:
  Walker(lua_State* L, Writer& writer, const JsonEncoder::Options& options, JsonEncoder::Impl& impl)
      : m_L(L),
        m_w(writer),
        m_options(options),
        m_max_depth(std::clamp(options.max_depth, 0, JsonEncoder::kMaxNesting)),
        m_impl(impl) {}

  // `idx` must be an absolute index, because the table methods push onto the stack and go on using
  // it. `depth` counts the tables around the value: 0 at the root, so a root table is entered at
  // depth 1.
  void Value(int idx, int depth) {
    switch (lua_type(m_L, idx)) {
      case LUA_TNIL:
        m_w.Null();
        return;
      case LUA_TBOOLEAN:
        m_w.Bool(lua_toboolean(m_L, idx) != 0);
        return;
      case LUA_TNUMBER:
        Number(idx);
        return;
      case LUA_TSTRING: {
        std::size_t length = 0;
        const char* s = lua_tolstring(m_L, idx, &length);
        if (length > std::numeric_limits<rj::SizeType>::max()) Fail("string longer than 4 GiB");
        m_w.String(s, static_cast<rj::SizeType>(length));
        return;
      }
      case LUA_TTABLE:
        Table(idx, depth + 1);
        return;
      case LUA_TFUNCTION:
        if (IsNull(m_L, idx)) {
          m_w.Null();
          return;
        }
        [[fallthrough]];
      default:
        Fail(fmt::format("unsupported value type '{}'", luaL_typename(m_L, idx)));
    }
  }

 private:
  void Number(int idx) {
    // Integers skip the double path below, which would round values beyond 2^53.
    if (lua_isinteger(m_L, idx)) {
      m_w.Int64(static_cast<std::int64_t>(lua_tointeger(m_L, idx)));
      return;
    }
    // The upper bound below is strict because 2^63 itself doesn't fit an int64. NaN fails the
    // equality and infinity fails the range, so both reach Double, which returns false for them.
    // For example, 3.0 is sent as 3, while 0.5 and 1e300 go to Double.
    const double d = lua_tonumber(m_L, idx);
    // Whole floats inside the 64-bit range go out as integers (4/2 sends "2"), as the scripts'
    // binding always did; the rest in RapidJSON's shortest round-trip form.
    if (std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63) {
      m_w.Int64(static_cast<std::int64_t>(d));
      return;
    }
    if (!m_w.Double(d)) Fail("cannot encode NaN or infinity");
  }

  void Table(int idx, int depth) {
    // With max_depth 1, {1} passes and {{1}} fails; with 0 every table fails. This runs before the
    // cycle scan, so a cycle that first exceeds the limit is reported as nesting.
    if (depth > m_max_depth) Fail(fmt::format("nested too deep (max_depth {})", m_max_depth));
    const void* self = lua_topointer(m_L, idx);
    auto& path = m_impl.path;
    // The path is at most max_depth long, so a scan is cheaper than any set.
    for (std::size_t i = 0; i < path.size(); ++i) {
      // PathText(i) stops short of step i, which gives the place where the earlier table itself
      // sits. If t.a.b is t.a, the message names $.a as the first place and $.a.b as the failing
      // one.
      if (path[i].table == self)
        Fail(fmt::format("reference cycle (the table already being encoded at {})", PathText(i)));
    }
    // Each open level keeps its key and value on the stack while it recurses, so room is requested
    // again for every table.
    if (!lua_checkstack(m_L, 4)) Fail("Lua stack exhausted");
    path.push_back(Step{self});
    if (IsArray(idx))
      Array(idx, depth);
    else if (m_options.sort_keys)
      SortedObject(idx, depth);
    else
      Object(idx, depth);
    // Only tables still open stay on the path, so one table used in two sibling fields is written
    // twice and is no cycle.
    path.pop_back();
  }

  // The first rule that applies decides: a shared mark, a `__jsontype` field, the raw length, then
  // the option for empty tables. A mark beats the content: {1, 2} marked as an object is written
  // as {}, since its keys aren't strings.
  bool IsArray(int idx) {
    if (lua_getmetatable(m_L, idx)) {
      const void* mt = lua_topointer(m_L, -1);
      if (mt == m_options.object_metatable || mt == m_options.array_metatable) {
        lua_pop(m_L, 1);
        return mt == m_options.array_metatable;
      }
      // Not raw: a class metatable may inherit the mark through its own __index.
      const int type = lua_getfield(m_L, -1, "__jsontype");
      if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        std::size_t length = 0;
        const char* s = lua_tolstring(m_L, -1, &length);
        // Any other string or number means object, without a look at the length.
        const bool array = std::string_view(s, length) == "array";
        lua_pop(m_L, 2);
        return array;
      }
      lua_pop(m_L, 2);
    }
    // One sequence element is enough: an unmarked {1, 2, x = 3} becomes [1,2] and x is left out.
    if (lua_rawlen(m_L, idx) > 0) return true;
    if (!m_options.empty_table_as_array) return false;
    // Length 0 doesn't prove the table empty, as it may hold string keys. lua_next pushes a pair
    // only when it finds one, so only that branch has two slots to pop.
    lua_pushnil(m_L);
    if (lua_next(m_L, idx) != 0) {
      lua_pop(m_L, 2);
      return false;
    }
    return true;
  }

  void Array(int idx, int depth) {
    const auto n = static_cast<lua_Integer>(lua_rawlen(m_L, idx));
    // An index, not a reference: nested tables push onto the path and may move its storage.
    const std::size_t level = m_impl.path.size() - 1;
    m_impl.path[level].in_array = true;
    m_w.StartArray();
    for (lua_Integer i = 1; i <= n; ++i) {
      m_impl.path[level].index = i;
      // A hole inside the length reads as nil and is written as null, so later elements keep their
      // positions.
      lua_rawgeti(m_L, idx, i);
      Value(lua_gettop(m_L), depth);
      lua_pop(m_L, 1);
    }
    m_w.EndArray();
  }

  // Members whose key is not a string are left out, as scripts expect.
  void Object(int idx, int depth) {
    const std::size_t level = m_impl.path.size() - 1;
    m_w.StartObject();
    lua_pushnil(m_L);
    while (lua_next(m_L, idx) != 0) {
      // The type is tested before lua_tolstring, which would turn a number key into a string in
      // place and confuse the next lua_next.
      if (lua_type(m_L, -2) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* key = lua_tolstring(m_L, -2, &length);
        Member(level, key, length, depth);
      }
      lua_pop(m_L, 1);
    }
    m_w.EndObject();
  }

  void SortedObject(int idx, int depth) {
    auto& bytes = m_impl.key_bytes;
    auto& keys = m_impl.keys;
    // The key list and arena work as stacks shared by all open levels. This level owns what lies
    // beyond these two marks; nested objects add above it and cut back to their own marks before
    // returning.
    const std::size_t first = keys.size();
    const std::size_t bytes_first = bytes.size();
    lua_pushnil(m_L);
    while (lua_next(m_L, idx) != 0) {
      if (lua_type(m_L, -2) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* key = lua_tolstring(m_L, -2, &length);
        keys.push_back(SortKey{bytes.size(), length});
        bytes.append(key, length);
      }
      lua_pop(m_L, 1);
    }
    const std::string_view arena(bytes);
    // Keys are ordered by their characters, not by numeric value: "a10" comes before "a2", and "Z"
    // before "a".
    std::sort(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end(),
              [arena](const SortKey& a, const SortKey& b) {
                return arena.substr(a.offset, a.length) < arena.substr(b.offset, b.length);
              });
    const std::size_t level = m_impl.path.size() - 1;
    m_w.StartObject();
    for (std::size_t i = first; i < keys.size(); ++i) {
      // Copied, because encoding the member may grow the vector and move its elements.
      const SortKey k = keys[i];
      // The key is pushed as a Lua string again so that the pointer kept in the step stays valid
      // while nested objects move the arena.
      lua_pushlstring(m_L, bytes.data() + k.offset, k.length);
      std::size_t length = 0;
      const char* key = lua_tolstring(m_L, -1, &length);
      lua_pushvalue(m_L, -1);
      lua_rawget(m_L, idx);
      Member(level, key, length, depth);
      lua_pop(m_L, 2);
    }
    m_w.EndObject();
    keys.resize(first);
    bytes.resize(bytes_first);
  }

  // The value is on top of the stack, its key is a live Lua string.
  void Member(std::size_t level, const char* key, std::size_t length, int depth) {
    // This reference is used only before Value, whose nested tables may reallocate the path. The
    // key is recorded before the length check so that a failure there names this member.
    Step& step = m_impl.path[level];
    step.key = key;
    step.key_length = length;
    if (length > std::numeric_limits<rj::SizeType>::max()) Fail("key longer than 4 GiB");
    m_w.Key(key, static_cast<rj::SizeType>(length));
    Value(lua_gettop(m_L), depth);
  }

  // Where the entry being written sits, from the root "$": $.items[3].name, $["a b"].
  std::string PathText(std::size_t levels) const {
    std::string text = "$";
    for (std::size_t i = 0; i < levels; ++i) {
      const Step& step = m_impl.path[i];
      if (step.in_array) {
        text += fmt::format("[{}]", step.index);
        continue;
      }
      std::string_view key(step.key, step.key_length);
      if (key.size() > 64) key = key.substr(0, 64);
      // A shortened key takes the bracket form even if its first 64 characters form an identifier,
      // so the "..." shows that it was cut.
      if (IsIdentifier(key) && key.size() == step.key_length)
        text += fmt::format(".{}", key);
      else
        text += fmt::format("[\"{}{}\"]", key, key.size() < step.key_length ? "..." : "");
    }
    return text;
  }

  // Table calls this before adding its own step, so the path ends at the entry that holds the
  // refused table.
  [[noreturn]] void Fail(const std::string& what) const {
    throw Failure{fmt::format("{} at {}", what, PathText(m_impl.path.size()))};
  }

  lua_State* m_L;
  Writer& m_w;
  const JsonEncoder::Options& m_options;
  const int m_max_depth;
  JsonEncoder::Impl& m_impl;
};

}  // namespace

JsonEncoder::JsonEncoder() : m_impl(std::make_unique<Impl>()) {}
JsonEncoder::~JsonEncoder() = default;

bool JsonEncoder::Encode(lua_State* L, int idx, const Options& options) {
  struct BusyScope {
    bool& flag;
    explicit BusyScope(bool& f) : flag(f) { flag = true; }
    ~BusyScope() { flag = false; }
  } busy(m_busy);

  // A relative index such as -1 would point elsewhere after the first push.
  idx = lua_absindex(L, idx);
  const int top = lua_gettop(L);
  Impl& impl = *m_impl;
  m_error.clear();
  // A failed call leaves its open steps and collected keys behind, so they are dropped here,
  // before the next walk.
  impl.path.clear();
  impl.keys.clear();
  impl.key_bytes.clear();
  impl.out.Clear();
  try {
    if (options.pretty) {
      // Reset also forgets the nesting state and finished root of the previous document, which a
      // writer would otherwise carry over.
      impl.pretty.Reset(impl.out);
      Walker<rj::PrettyWriter<rj::StringBuffer>>(L, impl.pretty, options, impl).Value(idx, 0);
    } else {
      impl.writer.Reset(impl.out);
      Walker<rj::Writer<rj::StringBuffer>>(L, impl.writer, options, impl).Value(idx, 0);
    }
  } catch (Failure& failure) {
    m_error = std::move(failure.message);
    impl.out.Clear();
    // The exception skipped the pops of every open level; this drops their leftover keys and
    // values.
    lua_settop(L, top);
    return false;
  }
  return true;
}

// The view points into the output buffer, so TrimBuffer can invalidate it as well as the next
// Encode.
std::string_view JsonEncoder::text() const {
  return std::string_view(m_impl->out.GetString(), m_impl->out.GetSize());
}

void JsonEncoder::TrimBuffer() {
  constexpr std::size_t kKeepBytes = std::size_t{1} << 20;
  if (m_impl->out.GetSize() > kKeepBytes || m_impl->key_bytes.capacity() > kKeepBytes) {
    // ShrinkToFit keeps room for the current content, so the buffer is emptied first. The key
    // arena is swapped with a new string because clear() needn't release its capacity.
    m_impl->out.Clear();
    m_impl->out.ShrinkToFit();
    std::string().swap(m_impl->key_bytes);
  }
}

}  // namespace script::json
