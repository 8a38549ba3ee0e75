// Single-linked intrusive queue: head and tail of a chain whose links live in the elements.
// Not thread-safe; each instance belongs to one thread at a time. Never allocates or owns.
#pragma once

#include "netlib/SlistLinker.h"

namespace Brindle::List {

template <typename T, typename Links = MemberLinks<T>>
class SlistQueue {
 public:
  // Invariant: Head == nullptr <=> Tail == nullptr; Tail's next link is null.
  T* Head = nullptr;
  T* Tail = nullptr;

  bool IsEmpty() const { return Head == nullptr; }

  void PushTail(T* first, T* last) {
    Links::SetNext(last, nullptr);
    if (Tail) Links::SetNext(Tail, first);
    else Head = first;
    Tail = last;
  }
  void PushTail(T* node) { PushTail(node, node); }

  void PushHead(T* first, T* last) {
    Links::SetNext(last, Head);
    if (!Head) Tail = last;
    Head = first;
  }
  void PushHead(T* node) { PushHead(node, node); }

  // Removes up to `count` elements (at least one; 0 acts as 1) from the front and returns the
  // first; the removed chain ends in null. Precondition: not empty.
  T* PopHead(int count = 1) {
    T* head = Head;
    T* n = head;
    while (count > 1 && Links::Next(n) != nullptr) {
      n = Links::Next(n);
      --count;
    }
    Head = Links::Next(n);
    if (!Head) Tail = nullptr;
    Links::SetNext(n, nullptr);
    return head;
  }

  // The whole chain, still linked and ending in null; the queue becomes empty.
  T* Flush() {
    T* head = Head;
    Head = Tail = nullptr;
    return head;
  }
};

}  // namespace Brindle::List
