// Turns JSON text into Lua values on the stack.
#include "platform/script/json/RapidJsonConfig.h"

#include "platform/script/json/JsonDecoder.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>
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
constexpr int kReserveSlots = 64;

struct Frame {
  int base;            // slot holding the table (a nil placeholder until it is made)
  lua_Integer count;   // entries seen so far (array elements or object members)
  lua_Integer stored;  // entries already moved into the table
  bool is_array;
  bool table_made;
};

enum class Refusal { kNone, kTooDeep, kNoStack, kNumberTooBig };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// For a number text that does not fit a double: true when it is too small (so it rounds to
// zero), false when it is too large. Decided by the decimal exponent of its first significant
// digit, which for such texts is beyond +-300.
bool Underflows(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  long long lead = 0;
  bool found = false;
  long long int_digits = 0;
  for (; p < end && IsDigit(*p); ++p, ++int_digits) {
    if (!found && *p != '0') {
      found = true;
      lead = -int_digits;  // completed below once the integer part's length is known
    }
  }
  if (found) lead += int_digits - 1;
  if (p < end && *p == '.') {
    ++p;
    for (long long i = 1; p < end && IsDigit(*p); ++p, ++i) {
      if (!found && *p != '0') {
        found = true;
        lead = -i;
      }
    }
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    long long exponent = 0;
    if (std::from_chars(p, end, exponent).ec == std::errc::result_out_of_range) return negative;
    lead += negative ? -exponent : exponent;
  }
  return lead < 0;
}

class StackBuilder {
 public:
  StackBuilder(lua_State* L, std::vector<Frame>& frames, const JsonDecoder::Marks& marks,
               rj::InsituStringStream& stream)
      : m_L(L), m_frames(frames), m_marks(marks), m_stream(stream) {}

  bool Null() { return Room() && (PushNull(m_L), Added()); }
  bool Bool(bool b) { return Room() && (lua_pushboolean(m_L, b), Added()); }
  // Numbers arrive as their text (RapidJSON's own full-precision conversion turns a zero with a
  // large negative exponent, "0e-30", into garbage): integers that fit stay integers, the rest
  // become the nearest double.
  bool RawNumber(const char* s, rj::SizeType n, bool) {
    if (!Room()) return false;
    const char* end = s + n;
    if (std::none_of(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
      std::int64_t value = 0;
      const auto [ptr, ec] = std::from_chars(s, end, value);
      if (ec == std::errc() && ptr == end) {
        lua_pushinteger(m_L, static_cast<lua_Integer>(value));
        return Added();
      }
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(s, end, value);
    if (ec == std::errc::result_out_of_range && Underflows(s, end)) {
      value = *s == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != end) {
      // The reader scans a number on a copy of the stream, so the shared one still points at
      // its first character: the offset RapidJSON gives its own "too big" numbers.
      m_refusal = Refusal::kNumberTooBig;
      m_refusal_offset = m_stream.Tell();
      return false;
    }
    lua_pushnumber(m_L, value);
    return Added();
  }
  // Not called while numbers arrive as text.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  bool String(const char* s, rj::SizeType n, bool) {
    return Room() && (lua_pushlstring(m_L, s, n), Added());
  }
  bool Key(const char* s, rj::SizeType n, bool) { return Room() && (lua_pushlstring(m_L, s, n), true); }
  bool StartObject() { return Open(false); }
  bool EndObject(rj::SizeType) { return Close(); }
  bool StartArray() { return Open(true); }
  bool EndArray(rj::SizeType) { return Close(); }

  Refusal refusal() const { return m_refusal; }
  std::size_t refusal_offset() const { return m_refusal_offset; }

 private:
  // Every event adds at most one slot for good, so stack space is reserved for many events at a
  // time; the count ignores slots freed meanwhile, which only makes it ask again sooner.
  bool Room() {
    if (m_reserved < kSlotsPerEvent) {
      if (!lua_checkstack(m_L, kReserveSlots)) {
        m_refusal = Refusal::kNoStack;
        return false;
      }
      m_reserved = kReserveSlots;
    }
    --m_reserved;
    return true;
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
  rj::InsituStringStream& m_stream;
  Refusal m_refusal = Refusal::kNone;
  std::size_t m_refusal_offset = 0;
  int m_reserved = 0;  // free slots above the top known to exist
};

// In situ: strings are unescaped inside a private copy of the text and numbers read from it,
// so nothing is copied through the reader's own stack.
constexpr unsigned kParseFlags = rj::kParseIterativeFlag | rj::kParseNumbersAsStringsFlag | rj::kParseInsituFlag;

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
  std::vector<char> text;  // the copy parsed in situ
};

JsonDecoder::JsonDecoder() : m_impl(std::make_unique<Impl>()) {}
JsonDecoder::~JsonDecoder() = default;

int JsonDecoder::Push(lua_State* L, std::string_view text, const Marks& marks, std::size_t offset_base) {
  struct BusyScope {
    bool& flag;
    explicit BusyScope(bool& f) : flag(f) { flag = true; }
    ~BusyScope() { flag = false; }
  } busy(m_busy);

  // Marks may be relative indices; pin them before the stack moves.
  const Marks pinned{lua_absindex(L, marks.object_metatable), lua_absindex(L, marks.array_metatable)};
  const int top = lua_gettop(L);
  m_impl->frames.clear();
  std::vector<char>& copy = m_impl->text;
  copy.assign(text.begin(), text.end());
  copy.push_back('\0');
  struct TrimScope {
    std::vector<char>& buffer;
    ~TrimScope() {
      if (buffer.capacity() > (std::size_t{1} << 20)) std::vector<char>().swap(buffer);
    }
  } trim{copy};
  rj::InsituStringStream stream(copy.data());
  StackBuilder builder(L, m_impl->frames, pinned, stream);
  const rj::ParseResult result = m_impl->reader.Parse<kParseFlags>(stream, builder);
  if (!result) {
    const char* message = rj::GetParseError_En(result.Code());
    std::size_t offset = result.Offset();
    if (result.Code() == rj::kParseErrorTermination) {
      static_assert(kMaxNesting == 1000, "the message below names the limit");
      switch (builder.refusal()) {
        case Refusal::kTooDeep:
          message = "The document is nested deeper than 1000 levels.";
          break;
        case Refusal::kNoStack:
          message = "The document needs more Lua stack than is left.";
          break;
        case Refusal::kNumberTooBig:
          message = rj::GetParseError_En(rj::kParseErrorNumberTooBig);
          offset = builder.refusal_offset();
          break;
        case Refusal::kNone:
          break;
      }
    }
    return PushFailure(L, top, message, offset_base + offset);
  }
  // The reader stops at a NUL byte; anything after one inside the text is trailing garbage.
  if (stream.Tell() < text.size())
    return PushFailure(L, top, rj::GetParseError_En(rj::kParseErrorDocumentRootNotSingular),
                       offset_base + stream.Tell());
  return 1;
}

}  // namespace script::json
