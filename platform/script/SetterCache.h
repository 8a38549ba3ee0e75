// The property setters an environment's writes found last, by class and by the address of the
// key's text, so that a repeated `obj.key = value` costs no table lookup and no upvalue read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace script::detail {

struct ClassInfo;
struct Member;
class Overload;

// Lua interns short strings: a key equal to a setter's name is the very string the class's setters
// table holds as a key, alive as long as that table (which lives in the state's registry for the
// state's whole life). So a key address that matches one entered here is that name, as long as
// only interned keys that the setters table really holds are entered.
class SetterCache {
 public:
  struct Entry {
    const ClassInfo* cls = nullptr;
    const char* key = nullptr;
    const Member* setter = nullptr;
    // The setter's only signature (null when it has several): tried first, without the member.
    const Overload* single = nullptr;
  };

  const Entry* Find(const ClassInfo* cls, const char* key) const {
    const Entry& e = m_entries[Slot(cls, key)];
    return e.cls == cls && e.key == key ? &e : nullptr;
  }
  void Enter(const ClassInfo* cls, const char* key, const Member* setter, const Overload* single) {
    m_entries[Slot(cls, key)] = {cls, key, setter, single};
  }

 private:
  static constexpr size_t kSize = 64;  // direct-mapped: a handful of hot (class, key) pairs per frame
  static size_t Slot(const ClassInfo* cls, const char* key) {
    auto k = reinterpret_cast<uintptr_t>(key);
    auto c = reinterpret_cast<uintptr_t>(cls);
    return ((k >> 4) ^ (k >> 10) ^ (c >> 5)) & (kSize - 1);
  }
  Entry m_entries[kSize];
};

}  // namespace script::detail
