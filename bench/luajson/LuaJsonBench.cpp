// json.encode / json.decode against Debian's lua-cjson loaded into the same Lua 5.3 state, and
// against RapidJSON alone (DOM parse, writer over the DOM) on the same documents; prints ratios.
#if defined(__SSE2__)
#define RAPIDJSON_SSE2  // the module builds with it too (outside sanitized builds)
#endif
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/script/json/LuaJson.h"

namespace {

// A Lua state must be released with lua_close, not delete, so the unique_ptr in Setup needs this
// deleter.
struct LuaCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};

// Documents built by a script, so both libraries see exactly the same text and the same table.
constexpr const char* kDocuments = R"lua(
local docs = {}
local function item(i)
  return {id = i, count = i * 3, name = 'item_' .. i, rare = i % 5 == 0, price = i * 1.25 + 0.01}
end
local items, mail = {}, {}
for i = 1, 20 do items[i] = item(i) end
for i = 1, 5 do mail[i] = {id = 9000 + i, title = 'Reward ' .. i, body = 'Thanks for playing!\nSee you tomorrow.', read = false} end
docs[#docs + 1] = {'api_response', {code = 0, msg = 'ok', time = 1766450000, data = {
  player = {id = 1234567, name = 'Ünïcødé 玩家', level = 57, exp = 123456.75, vip = true,
            pos = {x = 10.5, y = -3.25, z = 0.125}, stats = {1, 2, 3, 5, 8, 13, 21}},
  items = items, mail = mail}}}

local rows = {}
for i = 1, 1000 do
  rows[i] = {id = i, name = 'player' .. i, score = i * 0.37, level = i % 90,
             tags = {'a' .. i % 7, 'b' .. i % 11, 'c'}, pos = {x = i / 3, y = i / 7, z = -i / 11},
             online = i % 2 == 0}
end
docs[#docs + 1] = {'records_1000', rows}

local numbers = {}
for i = 1, 10000 do numbers[i] = (i % 2 == 0) and i * 7919 or i / 13 end
docs[#docs + 1] = {'numbers_10000', numbers}

local texts = {}
for i = 1, 500 do
  texts[i] = string.rep('Lorem ipsum dolor sit amet, ', 6) .. '"quoted" \\ tab\t 中文 ' .. i
end
docs[#docs + 1] = {'strings_500', texts}
return docs
)lua";

// One document in the forms the benchmarks need: text for RapidJSON, and registry references to
// the same text as a Lua string and to the source table. The references keep both Lua values from
// being collected and mean something only in the state that made them.
struct Document {
  std::string name;
  std::string text;
  int text_ref;
  int value_ref;
};

// Holds the one Lua state in which both modules and all documents live. A function reference still
// at LUA_NOREF means that library is not available, and main then registers no benchmark for it.
struct Setup {
  std::unique_ptr<lua_State, LuaCloser> state{luaL_newstate()};
  int json_encode = LUA_NOREF, json_decode = LUA_NOREF, cjson_encode = LUA_NOREF, cjson_decode = LUA_NOREF;
  std::string cjson_note;
  std::vector<Document> docs;

  lua_State* L() const { return state.get(); }

  // Runs a chunk that returns one value and moves that value from the stack into the registry. A
  // failing chunk ends the process, since nothing useful could be measured after it.
  int Ref(const char* code) {
    if (luaL_dostring(L(), code) != LUA_OK) {
      std::fprintf(stderr, "bench setup: %s\n", lua_tostring(L(), -1));
      std::exit(1);
    }
    return luaL_ref(L(), LUA_REGISTRYINDEX);
  }

  Setup() {
    luaL_openlibs(L());
    // The final 0 keeps luaL_requiref from setting a global, but the module stays on the stack.
    // lua_setglobal then pops it and gives it the name json.
    luaL_requiref(L(), "rapidjson", luaopen_rapidjson, 0);
    lua_setglobal(L(), "json");
    json_encode = Ref("return json.encode");
    json_decode = Ref("return json.decode");
    // cjson.so links no Lua library of its own: its lua_* references bind to the one VM already
    // in the process (our C++ build), so both modules run on the same implementation.
    if (luaL_dostring(L(), "package.cpath = '/usr/lib/x86_64-linux-gnu/lua/5.3/?.so' cjson = require 'cjson'") ==
        LUA_OK) {
      // Checked only after the require, because a second library would be mapped while cjson
      // loads. In that case both cjson references stay at LUA_NOREF.
      if (LoadedTwoLuas()) {
        cjson_note = "cjson pulled in a second Lua library; not compared";
      } else {
        cjson_encode = Ref("return cjson.encode");
        cjson_decode = Ref("return cjson.decode");
        cjson_note = "cjson 2.1.0 loaded into the same VM (no second liblua mapped)";
      }
    } else {
      // The message is copied into a std::string before the pop, as Lua may free its own string
      // once it is off the stack.
      cjson_note = std::string("cjson not loadable: ") + lua_tostring(L(), -1);
      lua_pop(L(), 1);
    }
    if (luaL_dostring(L(), kDocuments) != LUA_OK) {
      std::fprintf(stderr, "bench documents: %s\n", lua_tostring(L(), -1));
      std::exit(1);
    }
    // The docs table stays on top of the stack during the loop, so each pass must leave the stack
    // as it found it.
    const int n = static_cast<int>(lua_rawlen(L(), -1));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L(), -1, i);
      lua_rawgeti(L(), -1, 1);
      Document doc;
      doc.name = lua_tostring(L(), -1);
      lua_pop(L(), 1);
      lua_rawgeti(L(), -1, 2);
      // luaL_ref pops what it stores, so the value is duplicated first: one copy goes to the
      // registry, the other becomes the argument of json.encode.
      lua_pushvalue(L(), -1);
      doc.value_ref = luaL_ref(L(), LUA_REGISTRYINDEX);
      lua_rawgeti(L(), LUA_REGISTRYINDEX, json_encode);
      // The function was pushed after its argument, but lua_call expects it below. This turns
      // value, function into function, value.
      lua_insert(L(), -2);
      lua_call(L(), 1, 1);
      doc.text = lua_tostring(L(), -1);
      // Pops the encoded text, which leaves only the name and value pair for the lua_pop that
      // follows.
      doc.text_ref = luaL_ref(L(), LUA_REGISTRYINDEX);
      lua_pop(L(), 1);
      docs.push_back(doc);
    }
    lua_pop(L(), 1);
  }

  // Linux lists every file mapped into the process here, so a shared Lua library shows up by its
  // path. The substring search also matches names with a version suffix, such as liblua5.3.so.0.
  static bool LoadedTwoLuas() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
      if (line.find("liblua5.3.so") != std::string::npos) return true;
    return false;
  }
};

// Built on first use. main calls it before registering anything, so the setup cost stays out of
// every measurement.
Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// function and argument are registry references. lua_call consumes both and leaves one result,
// which is popped so the stack stays level. The results become garbage, so collector work
// triggered by them is part of the time. bytes is the JSON text length for decoding and encoding
// alike.
void CallLua(benchmark::State& state, int function, int argument, std::size_t bytes) {
  lua_State* L = TheSetup().L();
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, function);
    lua_rawgeti(L, LUA_REGISTRYINDEX, argument);
    lua_call(L, 1, 1);
    lua_pop(L, 1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void RapidJsonParse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // A new document per iteration makes allocating and freeing the DOM part of the measured time.
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    benchmark::DoNotOptimize(doc.IsObject());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void RapidJsonWrite(benchmark::State& state, const std::string& text) {
  rapidjson::Document doc;
  // Parsing happens once, before the loop, so only the writing is timed.
  doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
  rapidjson::StringBuffer out;
  for (auto _ : state) {
    // Clear empties the buffer but keeps its memory, so later iterations need not grow it again.
    out.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    doc.Accept(writer);
    benchmark::DoNotOptimize(out.GetSize());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Keeps each benchmark's best time per iteration (the least disturbed of its repetitions on a
// shared machine) so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions the library also reports aggregates such as mean and standard deviation;
      // those are not single measurements and are skipped.
      if (run.run_type != Run::RT_Iteration) continue;
      // emplace stores only the first time seen for a name, and later repetitions can only lower
      // it: 12.0, 11.4 and 11.9 leave 11.4.
      auto [it, fresh] = times.emplace(run.benchmark_name(), run.GetAdjustedRealTime());
      if (!fresh && run.GetAdjustedRealTime() < it->second) it->second = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Keyed by the full benchmark name, such as decode/json/records_1000. The table in main rebuilds
  // the same string, so the two must change together.
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  Setup& setup = TheSetup();
  for (const Document& doc : setup.docs) {
    benchmark::RegisterBenchmark(("decode/json/" + doc.name).c_str(), CallLua, setup.json_decode, doc.text_ref,
                                 doc.text.size());
    if (setup.cjson_decode != LUA_NOREF)
      benchmark::RegisterBenchmark(("decode/cjson/" + doc.name).c_str(), CallLua, setup.cjson_decode, doc.text_ref,
                                   doc.text.size());
    benchmark::RegisterBenchmark(("decode/rapidjson_dom/" + doc.name).c_str(), RapidJsonParse, doc.text);
    benchmark::RegisterBenchmark(("encode/json/" + doc.name).c_str(), CallLua, setup.json_encode, doc.value_ref,
                                 doc.text.size());
    if (setup.cjson_encode != LUA_NOREF)
      benchmark::RegisterBenchmark(("encode/cjson/" + doc.name).c_str(), CallLua, setup.cjson_encode, doc.value_ref,
                                   doc.text.size());
    benchmark::RegisterBenchmark(("encode/rapidjson_dom/" + doc.name).c_str(), RapidJsonWrite, doc.text);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%s\n", setup.cjson_note.c_str());
  std::printf("%-8s %-15s %10s %14s %18s\n", "op", "document", "bytes", "json/cjson", "json/rapidjson_dom");
  for (const char* op : {"decode", "encode"}) {
    for (const Document& doc : setup.docs) {
      // Returns 0 for a benchmark that did not run, for example one left out by a command line
      // filter or a cjson that was not loaded.
      auto time = [&](const char* impl) {
        auto it = reporter.times.find(std::string(op) + "/" + impl + "/" + doc.name);
        return it == reporter.times.end() ? 0.0 : it->second;
      };
      const double ours = time("json"), cjson = time("cjson"), raw = time("rapidjson_dom");
      if (ours == 0) continue;
      // Each ratio is our time over the other's, so 2 ms against 4 ms prints 0.50x. A printed
      // 0.00x means the other side has no measurement.
      std::printf("%-8s %-15s %10zu %13.2fx %17.2fx\n", op, doc.name.c_str(), doc.text.size(),
                  cjson > 0 ? ours / cjson : 0.0, raw > 0 ? ours / raw : 0.0);
    }
  }
  std::printf("(below 1.00x: json is faster)\n");
  benchmark::Shutdown();
  return 0;
}
