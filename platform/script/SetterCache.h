// The property setters an environment's writes found last, per class and by the address of the
// key's text, so that a repeated `obj.key = value` costs no table lookup and no upvalue read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct lua_State;

namespace script::detail {

struct ClassInfo;
struct Member;
class Overload;
class BoxBase;

// A property write in one step for an object of the class it was made for (Overload::FastSetter):
// true when it ran; false (nothing done) for anything it does not handle, left to the general path.
using FastSetFn = bool (*)(lua_State* L, BoxBase* self, const Overload* overload);

// Lua interns short strings: a key equal to a setter's name is the very string the class's setters
// table holds as a key, alive as long as that table (which lives in the state's registry for the
// state's whole life). So a key address that matches one entered here is that name, as long as
// only interned keys that the setters table really holds are entered.
// Entries are kept per class (by its dense type number), a few keys each: two classes never
// push each other's setters out, whatever addresses their names got.
class SetterCache {
 public:
  struct Entry {
    const char* key = nullptr;
    const Member* setter = nullptr;
    // The setter's only signature (null when it has several): tried first, without the member.
    const Overload* single = nullptr;
    // That signature's one-step form for this class, or null.
    FastSetFn fast = nullptr;
  };

  [[gnu::always_inline]] const Entry* Find(const ClassInfo* cls, int typeId, const char* key) const {
    auto i = static_cast<size_t>(typeId);
    if (i >= m_classes.size()) return nullptr;
    const Slots* s = m_classes[i].get();
    if (s == nullptr || s->cls != cls) return nullptr;
    for (const Entry& e : s->entries)
      if (e.key == key) return &e;
    return nullptr;
  }
  void Enter(const ClassInfo* cls, int typeId, const Entry& entry) {
    auto i = static_cast<size_t>(typeId);
    if (typeId < 0) return;
    if (i >= m_classes.size()) m_classes.resize(i + 1);
    std::unique_ptr<Slots>& s = m_classes[i];
    if (!s) s = std::make_unique<Slots>();
    if (s->cls != cls) {  // another registry's class of the same type
      *s = Slots{};
      s->cls = cls;
    }
    s->entries[s->next] = entry;
    s->next = (s->next + 1) % kPerClass;
  }

 private:
  static constexpr size_t kPerClass = 4;  // the properties a frame's script writes on one class
  struct Slots {
    const ClassInfo* cls = nullptr;
    Entry entries[kPerClass];
    size_t next = 0;
  };
  // Blocks of their own: a write entered during another write (a setter's listener) may grow the
  // vector, never move an entry in use.
  std::vector<std::unique_ptr<Slots>> m_classes;
};

}  // namespace script::detail
