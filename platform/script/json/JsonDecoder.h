// Turns JSON text into Lua values: RapidJSON's iterative SAX reader builds tables straight on
// the Lua stack (no DOM), with nesting and stack use bounded. Reused across calls on one state.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <lua.hpp>

namespace script::json {

class JsonDecoder {
 public:
  // Deeper input is refused with an error result instead of growing the stacks without end.
  static constexpr int kMaxNesting = 1000;

  // Where the shared metatables that mark decoded objects and arrays can be pushed from
  // (any acceptable index, upvalue pseudo-indices included).
  struct Marks {
    int object_metatable;
    int array_metatable;
  };

  JsonDecoder();
  ~JsonDecoder();
  JsonDecoder(const JsonDecoder&) = delete;
  JsonDecoder& operator=(const JsonDecoder&) = delete;

  // Decodes `text`. Pushes the value and returns 1, or pushes nil and "<RapidJSON message> (<offset>)"
  // and returns 2; `offset_base` is added to reported offsets (e.g. a skipped byte-order mark).
  // Lua errors (out of memory) propagate.
  int Push(lua_State* L, std::string_view text, const Marks& marks, std::size_t offset_base = 0);

  // True while a Push runs; a finalizer that decodes during one must use another decoder.
  bool busy() const { return m_busy; }

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  bool m_busy = false;
};

}  // namespace script::json
