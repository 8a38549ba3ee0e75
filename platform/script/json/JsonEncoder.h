// Turns one Lua value into JSON text with RapidJSON's writers. Owns the reusable output buffer
// and writer state of one Lua state; detects reference cycles and bounds nesting.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <lua.hpp>

namespace script::json {

class JsonEncoder {
 public:
  static constexpr int kDefaultMaxDepth = 128;
  // The encoder recurses once per table level; `max_depth` above this is clamped to it.
  static constexpr int kMaxNesting = 1000;

  struct Options {
    bool pretty = false;
    bool sort_keys = false;
    bool empty_table_as_array = false;
    int max_depth = kDefaultMaxDepth;
    // The shared metatables of `json.object()` / `json.array()` and decoded tables, compared by
    // identity before the `__jsontype` field is looked up.
    const void* object_metatable = nullptr;
    const void* array_metatable = nullptr;
  };

  JsonEncoder();
  ~JsonEncoder();
  JsonEncoder(const JsonEncoder&) = delete;
  JsonEncoder& operator=(const JsonEncoder&) = delete;

  // Encodes the value at `idx`. True: text() holds the JSON until the next call. False: the
  // value cannot be encoded and error() says what and where ("... at $.a[2]"). Lua errors (out
  // of memory) propagate; the stack is left as it was either way.
  bool Encode(lua_State* L, int idx, const Options& options);

  std::string_view text() const;
  const std::string& error() const { return m_error; }

  // Gives a large output buffer back to the allocator once its text has been copied out.
  void TrimBuffer();

  // True while an Encode runs; a finalizer that encodes during one must use another encoder.
  bool busy() const { return m_busy; }

  struct Impl;  // buffers and writers, defined beside the walker that uses them

 private:
  std::unique_ptr<Impl> m_impl;
  std::string m_error;
  bool m_busy = false;
};

}  // namespace script::json
