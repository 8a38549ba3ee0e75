// The link capabilities of intrusive list elements and the common base of every message that
// travels through the network thread's queue. Nothing here allocates or owns.
#pragma once

namespace Brindle::List {

// How a queue reaches the links of its element type. The default uses the element's own `Next`
// and `Prev` members; a type with a second, independent pair of links (request records sit on a
// request list and in a message chain at once) supplies its own accessor type.
template <typename T>
struct MemberLinks {
  static T* Next(const T* node) { return static_cast<T*>(node->Next); }
  static void SetNext(T* node, T* next) { node->Next = next; }
  static T* Prev(const T* node) { return static_cast<T*>(node->Prev); }
  static void SetPrev(T* node, T* prev) { node->Prev = prev; }
};

// Base of everything posted to the network thread. Polymorphic so that the receiver dispatches by
// the exact dynamic type. An element is on at most one message chain at a time; callers guarantee it.
class SlistLinker {
 public:
  SlistLinker() = default;
  SlistLinker(const SlistLinker&) = delete;
  SlistLinker& operator=(const SlistLinker&) = delete;
  virtual ~SlistLinker() = default;

  SlistLinker* Next = nullptr;
};

}  // namespace Brindle::List
