// json.decode: values and number subtypes, round trips, malformed texts with their nil-and-
// message results, nesting bounds, large containers, and a decode that meets the collector.
#include "tests/luajson/LuaJsonFixture.h"

#include <cstdlib>
#include <string>

namespace luajson_test {
namespace {

// Feeds Lua snippets to the json module and compares their results as text: Run joins the returned
// values with "|" and puts "error: " before a raised error. Most tests are tables of snippet and
// expected text, so a new case is usually one more row. Malformed input comes back as nil plus a
// message, while a wrong argument type is raised, and the tables keep these two outcomes apart.
// The last test builds a Lua state of its own, because it needs an allocator it can limit.
TEST_F(LuaJsonTest, DecodesValuesKeepingIntegersIntegers) {
  // A number without fraction or exponent stays an integer as long as it fits 64 bits, and
  // otherwise becomes a float: 9223372036854775807 is math.maxinteger, one more is the float 2^63.
  // "-0" gives plain 0, since integers have no negative zero, while "-0e-40" is a float and keeps
  // its sign. With a repeated key the last value wins and the table holds one entry. A Lua number
  // passed as the argument is accepted, as it converts to a string.
  const Case cases[] = {
      {"return json.decode('\"very funny\"')", "very funny"},
      {"local v = json.decode('1234') return v, math.type(v)", "1234|integer"},
      {"local v = json.decode('12.34') return v, math.type(v)", "12.34|float"},
      {"local v = json.decode('1.0') return math.type(v)", "float"},
      {"local v = json.decode('-0') return v, math.type(v)", "0|integer"},
      {"return json.decode('9223372036854775807') == math.maxinteger", "true"},
      {"return json.decode('-9223372036854775808') == math.mininteger", "true"},
      {"local v = json.decode('9223372036854775808') return math.type(v), v == 2^63", "float|true"},
      {"local v = json.decode('18446744073709551615') return math.type(v)", "float"},
      {"return json.decode('1e20') == 1e20, json.decode('2.3456789012e76') == 2.3456789012e76", "true|true"},
      // Full precision: the nearest double, not an approximation of it.
      {"return json.decode('23456789012E66') == 23456789012E66, json.decode('0.1') == 0.1", "true|true"},
      {"return json.decode('1.7976931348623157e308') == 1.7976931348623157e308, json.decode('5e-324') == 5e-324",
       "true|true"},
      // Zero stays zero whatever its exponent; too small for a double rounds to (signed) zero.
      {"return json.decode('0e-30'), json.decode('0.0e-100'), json.decode('-0e-40'), json.decode('0e-324')",
       "0.0|0.0|-0.0|0.0"},
      {"return json.decode('1e-400'), json.decode('-1e-400'), json.decode('2.4e-324'), json.decode('4.9e-324') == 5e-324",
       "0.0|-0.0|0.0|true"},
      {"return json.decode('0.' .. string.rep('0', 400) .. '1'), json.decode('1e-99999999999999999999999')", "0.0|0.0"},
      {"local v = json.decode('123456789012345678901234567890') return math.type(v), v == 1.2345678901234568e29",
       "float|true"},
      {"local v = json.decode('-9223372036854775809') return math.type(v), v == -2^63", "float|true"},
      {"return json.decode('true'), json.decode('false')", "true|false"},
      {"return json.decode(123), math.type(json.decode(123))", "123|integer"},
      {R"(return json.decode([[ ["\"", "\\", "\/", "\b", "\f", "\n", "\r", "\t", "\u0021"] ]])[3])", "/"},
      {R"(return json.decode([["\u00e9\u4e2d\ud83d\ude00"]]) == '\u{e9}\u{4e2d}\u{1F600}')", "true"},
      {R"(local s = json.decode([["a\u0000b"]]) return #s, s:byte(2))", "3|0"},
      {R"(local t = json.decode('{"a":1,"a":2}') return t.a, count(t))", "2|1"},
      {R"(local t = json.decode(' {"a" : [1, 2, {"b": null}], "c": {}} ') return #t.a, t.a[3].b == json.null, count(t.c))",
       "3|true|0"},
      {"return json.decode('  [1]  \\n\\t')[1]", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

// Text in, the same text out (keys sorted so object order is fixed).
TEST_F(LuaJsonTest, TextRoundTrips) {
  // The texts are already in the encoder's own form, for example 1e20 written out with ".0" but
  // 1e21 with an exponent; another spelling of the same value would not come back unchanged.
  const char* texts[] = {
      R"({"a":[{"b":[1.1,2.2,3.3],"c":{}},{}]})",
      "[1,-1,0,9223372036854775807,-9223372036854775808]",
      "[100000000000000000000.0,2.3456789012e76,0.1,-1.5,5e-324,1.7976931348623157e308,1e21]",
      R"([null,{"a":null},[null]])",
      R"(["\"\\\b\f\n\r\t\u0000\u001F"])",
      R"({"en":"I can eat glass","ja":"私はガラスを食べられます","ko":"나는 유리를 먹을 수 있어요"})",
      R"({"":"empty key","a b":{"c":[[],{}]}})",
      "[[[[[]]]]]",
      "true", "false", "null", "\"x\"", "0", "[]", "{}",
      "{\n    \"a\": [\n        1,\n        {}\n    ],\n    \"b\": \"x\"\n}",
  };
  for (const char* text : texts) {
    lua_pushstring(L(), text);
    lua_setglobal(L(), "TEXT");
    // A line break marks the one text in pretty layout, which has to be encoded with pretty=true
    // to match.
    const bool pretty = std::string(text).find('\n') != std::string::npos;
    EXPECT_EQ(Run(pretty ? "return json.encode(json.decode(TEXT), {sort_keys=true, pretty=true})"
                         : "return json.encode(json.decode(TEXT), {sort_keys=true})"),
              text);
  }
}

// Value in, an equal value out (number subtypes included).
TEST_F(LuaJsonTest, ValueRoundTrips) {
  // These are Lua source fragments pasted into a call, so the doubled backslashes reach Lua as its
  // own escapes.
  const char* values[] = {
      "{1, 2.5, 'é', {x = {1, 2, {}}}}",
      "{math.maxinteger, math.mininteger, 0, -1}",
      "{1e20, 2.3456789012e76, 0.1, -1.5e-300, 2^63, -2^70}",
      "'\\0\\1\\127\\u{10FFFF} \"quoted\" \\\\'",
      "{a = {b = {c = {d = 'deep'}}}, list = {'x', 'y'}}",
      "{json.null, {n = json.null}}",
      "{['\\u{4e2d}\\u{6587}'] = '\\u{1F600}'}",
  };
  for (const char* value : values) {
    EXPECT_EQ(Run(std::string("return roundtrip(") + value + ")"), "true") << value;
    // The second pass changes key order and white space, neither of which may affect the decoded
    // value.
    EXPECT_EQ(Run(std::string("return roundtrip(") + value + ", {sort_keys = true, pretty = true})"), "true") << value;
  }
}

TEST_F(LuaJsonTest, MalformedTextGivesNilAndTheParseError) {
  // The number in parentheses is a byte offset counted from 0, and what it points at depends on
  // the error. A number that is too big is reported at its first digit: in {"a": 1.79...e308} that
  // is 6. A bad escape is reported at its backslash, offset 2 in ["\p"], and a missing fraction or
  // exponent at the character found instead, offset 5 in [1.2e,]. An unclosed string is reported
  // where reading stopped, which is the end of the text or a raw NUL.
  const Case cases[] = {
      {"return json.decode('')", "nil|The document is empty. (0)"},
      {"return json.decode('   ')", "nil|The document is empty. (3)"},
      {"return json.decode('{}10')", "nil|The document root must not be followed by other values. (2)"},
      {"return json.decode('{\"a\":b}')", "nil|Invalid value. (5)"},
      {"return json.decode('{12}')", "nil|Missing a name for object member. (1)"},
      {"return json.decode('{\"a\",}')", "nil|Missing a colon after a name of object member. (4)"},
      {"return json.decode('{\"a\":[] \"b\":[]}')", "nil|Missing a comma or '}' after an object member. (8)"},
      {"return json.decode('[{}{}]')", "nil|Missing a comma or ']' after an array element. (3)"},
      {"return json.decode('[\"\\\\uke\"]')", "nil|Incorrect hex digit after \\u escape in string. (2)"},
      {"return json.decode('[\"\\\\ud800\"]')", "nil|The surrogate pair in string is invalid. (2)"},
      {"return json.decode('[\"\\\\p\"]')", "nil|Invalid escape character in string. (2)"},
      {"return json.decode('[\"a]')", "nil|Missing a closing quotation mark in string. (4)"},
      {"return json.decode('[1e999]')", "nil|Number too big to be stored in double. (1)"},
      {"return json.decode('[9e308]')", "nil|Number too big to be stored in double. (1)"},
      {"return json.decode('{\"a\": 1.7976931348623159e308}')", "nil|Number too big to be stored in double. (6)"},
      {"return json.decode(string.rep('9', 400))", "nil|Number too big to be stored in double. (0)"},
      {"return json.decode('[0.,]')", "nil|Miss fraction part in number. (3)"},
      {"return json.decode('[1.2e,]')", "nil|Miss exponent in number. (5)"},
      {"return json.decode('[1,]')", "nil|Invalid value. (3)"},
      {"return json.decode('nul')", "nil|Invalid value. (3)"},
      {"return json.decode('[1] x')", "nil|The document root must not be followed by other values. (4)"},
      // A NUL inside the text does not end it early.
      {"return json.decode('[1]\\0junk')", "nil|The document root must not be followed by other values. (3)"},
      {"return json.decode('[\"a\\0b\"]')", "nil|Missing a closing quotation mark in string. (3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

// These are mistakes in the calling code rather than in the data, so they are raised with the
// caller's position instead of being returned as nil and a message.
TEST_F(LuaJsonTest, RaisesOnlyForArgumentsThatAreNotText) {
  const Case cases[] = {
      {"return json.decode(true)", "error: test:1: bad argument #1 to 'decode' (string expected, got boolean)"},
      {"return json.decode({})", "error: test:1: bad argument #1 to 'decode' (string expected, got table)"},
      {"return json.decode()", "error: test:1: bad argument #1 to 'decode' (string expected, got no value)"},
      {"return json.decode(print)", "error: test:1: bad argument #1 to 'decode' (string expected, got function)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

TEST_F(LuaJsonTest, BoundsNesting) {
  // The limit counts open containers. With 1000 brackets the loop steps inwards 999 times from the
  // outermost table. The 1001st bracket is at offset 1000, and since {"a": is 5 bytes long, the
  // 1001st object starts at offset 5000.
  const Case cases[] = {
      {"local t = json.decode(string.rep('[', 1000) .. string.rep(']', 1000)) local n = 0\n"
       "while t[1] do t = t[1] n = n + 1 end return n",
       "999"},
      {"return json.decode(string.rep('[', 1001) .. string.rep(']', 1001))",
       "nil|The document is nested deeper than 1000 levels. (1000)"},
      {"return json.decode(string.rep('{\"a\":', 1001) .. '1' .. string.rep('}', 1001))",
       "nil|The document is nested deeper than 1000 levels. (5000)"},
      // Far deeper input is refused just as cleanly, without touching the C stack.
      {"return json.decode(string.rep('[', 10000000))", "nil|The document is nested deeper than 1000 levels. (1000)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
  // A successful decode returns exactly one value, with no trailing nil in the place of the
  // message.
  EXPECT_EQ(Run("return select('#', json.decode('[1]'))"), "1");
}

TEST_F(LuaJsonTest, DecodesLargeContainersInOrder) {
  // The object case writes k1 to k3000 and then k1 again, so 3000 keys remain and k1 is -1. In the
  // nested case each row sums to 300 * 301 / 2 = 45150, and 300 rows give 13545000; entries mixed
  // up between levels would disturb the length or the sum.
  const Case cases[] = {
      {"local parts = {} for i = 1, 5000 do parts[i] = tostring(i) end\n"
       "local t = json.decode('[' .. table.concat(parts, ',') .. ']')\n"
       "for i = 1, 5000 do if t[i] ~= i then return 'bad at ' .. i end end return #t",
       "5000"},
      {"local parts = {} for i = 1, 3000 do parts[i] = string.format('\"k%d\":%d', i, i) end\n"
       "local t = json.decode('{' .. table.concat(parts, ',') .. ',\"k1\":-1}')\n"
       "for i = 2, 3000 do if t['k' .. i] ~= i then return 'bad at ' .. i end end return count(t), t.k1",
       "3000|-1"},
      // Big containers nested in big containers: each level keeps its own pending entries.
      {"local row = {} for i = 1, 300 do row[i] = i end local rows = {} for i = 1, 300 do rows[i] = row end\n"
       "local t = json.decode(json.encode(rows)) local sum = 0\n"
       "for i = 1, 300 do for j = 1, 300 do sum = sum + t[i][j] end end return #t, sum",
       "300|13545000"},
      {"local o = {} for i = 1, 500 do o['k' .. i] = {i, {v = i}} end\n"
       "return roundtrip(o), roundtrip(o, {sort_keys = true})",
       "true|true"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

// Finalizers that call the module while a decode or encode is allocating must neither see nor
// disturb the outer call's buffers.
TEST_F(LuaJsonTest, SurvivesFinalizersThatUseTheModule) {
  // Each round leaves 500 unreachable tables with a finalizer, so the collector has work to do
  // while the outer encode and decode allocate. Comparing against the saved text detects disturbed
  // buffers, and the full collection at the end makes sure that finalizers have run before seen is
  // tested.
  EXPECT_EQ(Run(R"(
    local seen = 0
    local mt = {__gc = function()
      local t = json.decode('{"x":[1,2,3]}')
      if json.encode(t, {sort_keys = true}) == '{"x":[1,2,3]}' then seen = seen + 1 end
    end}
    local row = {} for i = 1, 200 do row[i] = {s = 'v' .. i, n = i} end
    local text = json.encode(row, {sort_keys = true})
    for round = 1, 20 do
      for i = 1, 500 do setmetatable({}, mt) end
      if json.encode(json.decode(text), {sort_keys = true}) ~= text then return 'corrupted' end
    end
    collectgarbage()
    return seen > 0
  )"),
            "true");
}

// A capped allocator: the decode runs out of memory, the error reaches the caller, and the
// state keeps working.
TEST(LuaJsonMemoryTest, OutOfMemoryIsALuaError) {
  // Tracks the bytes in use; a cap of 0 means no limit. The struct is declared before the state,
  // so it outlives the allocator calls made while the state closes.
  struct Budget {
    std::size_t used = 0;
    std::size_t cap = 0;
  } budget;
  auto alloc = [](void* ud, void* ptr, std::size_t osize, std::size_t nsize) -> void* {
    auto* b = static_cast<Budget*>(ud);
    // For a new block Lua passes a type code in osize rather than a size, so it must count as 0
    // there.
    const std::size_t old = ptr ? osize : 0;
    if (nsize == 0) {
      b->used -= old;
      std::free(ptr);
      return nullptr;
    }
    // Only growth is refused; a block may shrink even when the budget is used up. Returning null
    // is how an allocator tells Lua that it has no memory.
    if (b->cap && nsize > old && b->used + (nsize - old) > b->cap) return nullptr;
    void* p = std::realloc(ptr, nsize);
    // When realloc fails the old block remains valid, so the count must stay as it was.
    if (p) b->used = b->used - old + nsize;
    return p;
  };
  LuaPtr state(lua_newstate(alloc, &budget));
  OpenJson(state.get());
  // The text of more than 6 MB is built while there is no cap, so that it does not use up the
  // budget meant for the decode.
  ASSERT_EQ(RunLua(state.get(), "BIG = '[' .. string.rep('{\"a\":\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"},', 100000) .. '1]' return #BIG > 6000000"),
            "true");
  // BIG is already included in used, which leaves 2 MiB for the work itself: far too little for
  // 100000 small tables, or for an encoded text holding BIG three times.
  budget.cap = budget.used + 2 * 1024 * 1024;
  EXPECT_EQ(RunLua(state.get(), "local ok, err = pcall(json.decode, BIG) return ok, err"), "false|not enough memory");
  EXPECT_EQ(RunLua(state.get(), "local ok, err = pcall(json.encode, {BIG, BIG, BIG}) return ok, err"),
            "false|not enough memory");
  budget.cap = 0;
  // With the cap lifted and BIG released, a small round trip shows that the two failures left the
  // module and the state usable.
  EXPECT_EQ(RunLua(state.get(), "BIG = nil collectgarbage() return json.encode(json.decode('[1,{\"a\":2}]'))"),
            "[1,{\"a\":2}]");
}

}  // namespace
}  // namespace luajson_test
