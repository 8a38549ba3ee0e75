// json.encode: value mapping, numbers, empty tables under each option, marks, sorted and
// pretty output, and the values that raise.
#include "tests/luajson/LuaJsonFixture.h"

namespace luajson_test {
namespace {

// Run executes each snippet in the fixture's one Lua state and joins several results with "|", so
// true and false together compare as "true|false" and one row can cover related values. A snippet
// that raises yields "error: ..." text, which fails the comparison without ending the test.
TEST_F(LuaJsonTest, EncodesScalarsAndNumbers) {
  // The integer rule covers whole floats from -2^63 up to, but not including, 2^63. So -2^63
  // prints with the digits of math.mininteger, while 2^63 is one past math.maxinteger, stays a
  // float and prints as 9223372036854776000.0. Beyond that range a float keeps a ".0" or an
  // exponent, as 1e20 and 1e21 show. Converting -0.0 to an integer drops its sign, hence "0".
  const Case cases[] = {
      {"return json.encode('very funny')", "\"very funny\""},
      {"return json.encode(nil)", "null"},
      {"return json.encode(json.null)", "null"},
      {"return json.encode(true), json.encode(false)", "true|false"},
      {"return json.encode(1234), json.encode(-1), json.encode(0)", "1234|-1|0"},
      {"return json.encode(math.maxinteger)", "9223372036854775807"},
      {"return json.encode(math.mininteger)", "-9223372036854775808"},
      {"return json.encode(12.34), json.encode(-0.001), json.encode(0.1)", "12.34|-0.001|0.1"},
      // Whole floats inside the 64-bit range are written as integers.
      {"return json.encode(2.0), json.encode(-0.0), json.encode(1.99e3), json.encode(4/2)", "2|0|1990|2"},
      {"return json.encode(1e15), json.encode(-2^53)", "1000000000000000|-9007199254740992"},
      {"return json.encode(1e20)", "100000000000000000000.0"},
      {"return json.encode(1e21)", "1e21"},
      {"return json.encode(2.3456789012e76)", "2.3456789012e76"},
      {"return json.encode(2^63), json.encode(-2^63)", "9223372036854776000.0|-9223372036854775808"},
      {"return json.encode(5e-324), json.encode(1.7976931348623157e308)", "5e-324|1.7976931348623157e308"},
      {"return json.encode({1000, -1000, 23.4, -23.4, 1.99e3, -100E5, -100e-5, 100e5, 1E20})",
       "[1000,-1000,23.4,-23.4,1990,-10000000,-0.001,10000000,100000000000000000000.0]"},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed snippet tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

TEST_F(LuaJsonTest, EncodesStringsWithEscapesAndUnicode) {
  const Case cases[] = {
      {R"(return json.encode({'"', '\\', '/', '\b', '\f', '\n', '\r', '\t', '!'}))",
       R"(["\"","\\","/","\b","\f","\n","\r","\t","!"])"},
      {R"(return json.encode('\0\1\31\127'))", R"("\u0000\u0001\u001F)"
                                                "\x7f\""},
      {R"(return json.encode('私はガラスを食べられます'))", "\"私はガラスを食べられます\""},
      {R"(return json.encode({['zh-Hans'] = '我能吞下玻璃而不伤身体。'}))", "{\"zh-Hans\":\"我能吞下玻璃而不伤身体。\"}"},
      {R"(return json.encode('\u{1F600}'))", "\"\xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

// With no mark, the table's length decides, and a mark overrides it. json.null is a real value, so
// {json.null, 1, json.null} has length 3, and the nil hole in {1, nil, 3} is filled with null to
// keep 3 in its place. A mark that disagrees with the content drops that content: json.array({a =
// 1}) has no elements to write and json.object({1, 2}) has no string keys. The last row's __index
// raises when called, so its "[5]" shows that encoding does not go through the table's own
// __index.
TEST_F(LuaJsonTest, ChoosesArrayOrObjectPerTable) {
  const Case cases[] = {
      {"return json.encode({1, 2.1, '3', true})", "[1,2.1,\"3\",true]"},
      {"return json.encode({json.null, 1, json.null})", "[null,1,null]"},
      {"return json.encode({1, nil, 3})", "[1,null,3]"},
      {"return json.encode({a = json.null})", "{\"a\":null}"},
      // A positive length makes an array; entries under other keys are not JSON and are left out.
      {"return json.encode({1, 2, x = 1})", "[1,2]"},
      {"return json.encode({[true] = 1, [2.5] = 2, a = 3})", "{\"a\":3}"},
      {"return json.encode(json.array({a = 1}))", "[]"},
      {"return json.encode(json.object({1, 2}))", "{}"},
      {"return json.encode(setmetatable({1}, {__jsontype = 'object'}))", "{}"},
      {"return json.encode(setmetatable({}, {__jsontype = 'array'}))", "[]"},
      // A class metatable passes the mark on through its own __index.
      {"local Base = {__jsontype = 'array'}; local Class = setmetatable({}, {__index = Base})\n"
       "return json.encode(setmetatable({}, Class))",
       "[]"},
      {"return json.encode(setmetatable({5}, {__index = function() error('not called') end}))", "[5]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

// empty_table_as_array changes just the default for an empty table without a mark. json.object()
// stays "{}" under it, and {a = 1} is not empty, so it stays an object. Decoded tables carry marks
// as well, which is why '{}' survives decoding and encoding even with the option on. The {a = {}}
// row shows that the option reaches nested tables.
TEST_F(LuaJsonTest, EncodesEmptyTablesUnderEachOption) {
  const Case cases[] = {
      {"return json.encode({})", "{}"},
      {"return json.encode({}, {empty_table_as_array = true})", "[]"},
      {"return json.encode({a = {}}, {empty_table_as_array = true})", "{\"a\":[]}"},
      {"return json.encode({a = 1}, {empty_table_as_array = true})", "{\"a\":1}"},
      {"return json.encode(json.object(), {empty_table_as_array = true})", "{}"},
      {"return json.encode(json.array())", "[]"},
      {"return json.encode(json.object())", "{}"},
      {"return json.encode({{}, json.array(), json.object()}, {sort_keys = true})", "[{},[],{}]"},
      {"return json.encode({}, {pretty = true}), json.encode(json.array(), {pretty = true})", "{}|[]"},
      {"return json.encode(json.decode('[]')), json.encode(json.decode('{}'))", "[]|{}"},
      {"return json.encode(json.decode('{}'), {empty_table_as_array = true})", "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

TEST_F(LuaJsonTest, SortsKeysAndPrettyPrints) {
  // Lua gives no fixed order for string keys, so comparing the exact text of an object with
  // several keys needs sort_keys. Bytes decide the order: 'Z' is 0x5A and 'a' is 0x61, so the
  // capitals come first.
  EXPECT_EQ(Run("return json.encode({Z=true, a=true, z=true, b=true, A=true, B=true}, {sort_keys=true})"),
            R"({"A":true,"B":true,"Z":true,"a":true,"b":true,"z":true})");
  EXPECT_EQ(Run("return json.encode({a={{b={1.1,2.2,3.3}, c={}}, {}}}, {sort_keys=true})"),
            R"({"a":[{"b":[1.1,2.2,3.3],"c":{}},{}]})");
  // No sort_keys is needed here because no object has more than one key. Each level indents by
  // four spaces, and the empty table stays "{}" on one line instead of opening a block.
  EXPECT_EQ(Run("return json.encode({a={{b={1.1,2.2,3.3}}, {}}}, {pretty=true})"),
            "{\n"
            "    \"a\": [\n"
            "        {\n"
            "            \"b\": [\n"
            "                1.1,\n"
            "                2.2,\n"
            "                3.3\n"
            "            ]\n"
            "        },\n"
            "        {}\n"
            "    ]\n"
            "}");
  EXPECT_EQ(Run("return json.encode({Z=true, a=true, b=json.null}, {sort_keys=true, pretty=true})"),
            "{\n    \"Z\": true,\n    \"a\": true,\n    \"b\": null\n}");
  // Keys compare as bytes, embedded NULs included; a nested sorted object does not disturb its parent.
  EXPECT_EQ(Run(R"(return json.encode({['b\0'] = 1, b = 2, ['\xff'] = 3, a = {y = 1, x = {q = 1, p = 2}}}, {sort_keys=true}))"),
            "{\"a\":{\"x\":{\"p\":2,\"q\":1},\"y\":1},\"b\":2,\"b\\u0000\":1,\"\xff\":3}");
  // Any true value switches an option on, like Lua conditions.
  EXPECT_EQ(Run("return json.encode({b=1, a=2}, {sort_keys=1})"), R"({"a":2,"b":1})");
}

// Depth counts the tables open at once, the root included. {a={b={c={}}}} holds four, so a limit
// of 4 passes, while a limit of 2 fails on the third, at $.a.b. A scalar opens no level and passes
// even under 0. In the default rows, 127 wraps around the first empty table make 128 levels and
// 127 * 2 + 2 = 256 characters; one more wrap goes over. A request for 1e9 is cut to 1000, and the
// message reports the limit in force, not the one asked for.
TEST_F(LuaJsonTest, HonoursMaxDepth) {
  const Case cases[] = {
      {"return json.encode({a={b={c={}}}}, {max_depth=4})", R"({"a":{"b":{"c":{}}}})"},
      {"return json.encode({a={b={c={}}}}, {max_depth=2})", "error: test:1: json.encode: nested too deep (max_depth 2) at $.a.b"},
      {"return json.encode({}, {max_depth=0})", "error: test:1: json.encode: nested too deep (max_depth 0) at $"},
      {"return json.encode(1, {max_depth=0})", "1"},
      // The default is 128 levels.
      {"local t = {} for i = 1, 127 do t = {t} end return #json.encode(t)", "256"},
      {"local t = {} for i = 1, 128 do t = {t} end return select(2, pcall(json.encode, t)):match('nested too deep %(max_depth 128%)')",
       "nested too deep (max_depth 128)"},
      // The recursion stays bounded whatever a script asks for.
      {"local t = {} for i = 1, 5000 do t = {t} end return select(2, pcall(json.encode, t, {max_depth = 1e9})):match('max_depth %d+')",
       "max_depth 1000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

// The path in a message starts at $ for the root, adds .name for keys that read as identifiers,
// [n] with Lua's 1-based index for elements, and ["a b"] for other keys. The "test:1:" in front is
// the chunk name and line that RunLua's "=test" produces. Every failing table holds one bad value,
// so the reported path does not hang on the order of keys. The exception is the cycle through
// inner, which needs sort_keys: entering by b first would close the loop at $.b.c.x instead of
// $.a.x.c.
TEST_F(LuaJsonTest, RaisesForValuesThatAreNotJson) {
  const Case cases[] = {
      {"return json.encode(function() end)", "error: test:1: json.encode: unsupported value type 'function' at $"},
      {"return json.encode({a = {f = print}})", "error: test:1: json.encode: unsupported value type 'function' at $.a.f"},
      {"return json.encode({1, {2, io.stdout}})", "error: test:1: json.encode: unsupported value type 'userdata' at $[2][2]"},
      {"return json.encode({['a b'] = coroutine.create(print)})", "error: test:1: json.encode: unsupported value type 'thread' at $[\"a b\"]"},
      {"return json.encode({x = 0/0})", "error: test:1: json.encode: cannot encode NaN or infinity at $.x"},
      {"return json.encode(math.huge)", "error: test:1: json.encode: cannot encode NaN or infinity at $"},
      {"local a = {} a.b = a return json.encode(a)",
       "error: test:1: json.encode: reference cycle (the table already being encoded at $) at $.b"},
      {"local t = {1} t[2] = {t} return json.encode(t)",
       "error: test:1: json.encode: reference cycle (the table already being encoded at $) at $[2][1]"},
      {"local inner = {} local t = {a = inner, b = {c = inner}} inner.x = t.b return json.encode(t, {sort_keys = true})",
       "error: test:1: json.encode: reference cycle (the table already being encoded at $.a) at $.a.x.c"},
      // The same table twice, side by side, is not a cycle.
      {"local s = {1} return json.encode({s, s, {s}})", "[[1],[1],[[1]]]"},
      {"return json.encode()", "error: test:1: bad argument #1 to 'encode' (value expected)"},
      {"return json.encode({}, 1)", "error: test:1: bad argument #2 to 'encode' (table expected, got number)"},
      {"return json.encode({}, 'pretty')", "error: test:1: bad argument #2 to 'encode' (table expected, got string)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
  // The state stays usable after every one of them.
  EXPECT_EQ(Run("return json.encode({1})"), "[1]");
}

// Tables without a metatable get one shared per kind, which the equality checks in the first two
// rows pin down. A table with its own metatable keeps it, and __jsontype is written into that
// metatable, so other tables using the same one take on the mark too. Both functions return the
// table they were given. Changing the shared metatable in place would turn b into an array along
// with a, so the rows on decoded tables encode a second table as well.
TEST_F(LuaJsonTest, MarksTablesKeepingTheirMetatables) {
  const Case cases[] = {
      {"local t = json.object() return getmetatable(t).__jsontype, getmetatable(t) == getmetatable(json.object())",
       "object|true"},
      {"local t = json.array() return getmetatable(t).__jsontype, getmetatable(t) == getmetatable(json.decode('[]'))",
       "array|true"},
      {"local t = {my = true} return json.object(t) == t", "true"},
      {"local mt = {} local t = setmetatable({1}, mt) json.object(t)\n"
       "return getmetatable(t) == mt, mt.__jsontype, json.encode(t)",
       "true|object|{}"},
      {"local mt = {} local t = setmetatable({}, mt) json.array(t) return getmetatable(t) == mt, mt.__jsontype",
       "true|array"},
      // Re-marking a decoded table swaps the shared mark instead of rewriting it for every table.
      {"local a, b = json.decode('{}'), json.decode('{}') json.array(a) return json.encode(a), json.encode(b)", "[]|{}"},
      {"local a = json.decode('[]') json.object(a) return json.encode(a), json.encode(json.decode('[]'))", "{}|[]"},
      {"return json.object(1)", "error: test:1: bad argument #1 to 'object' (table expected, got number)"},
      {"return json.array('x')", "error: test:1: bad argument #1 to 'array' (table expected, got string)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

// Scripts compare with ==, so every route to null must give the identical value: the field, a call
// to it, a decoded root, element or member, and code inside a coroutine, which runs on a lua_State
// of its own. A plain nil would not do, since a Lua table cannot store it and '[null]' would lose
// its element. The require row holds because OpenJson registers the module as "rapidjson" and
// binds that same table to json.
TEST_F(LuaJsonTest, NullIsOneSentinelEverywhere) {
  const Case cases[] = {
      {"return json.decode('null') == json.null, json.null() == json.null", "true|true"},
      {"return json.decode('[null]')[1] == json.null, json.decode('{\"a\":null}').a == json.null", "true|true"},
      {"return coroutine.wrap(function() return json.encode({json.null}), json.decode('null') == json.null end)()",
       "[null]|true"},
      {"return json.encode({json.null, {a = json.null}})", "[null,{\"a\":null}]"},
      {"return json._NAME", "rapidjson"},
      {"return require('rapidjson') == json", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

}  // namespace
}  // namespace luajson_test
