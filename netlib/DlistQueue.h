// Double-linked intrusive queue: O(1) removal of any element or sub-chain from wherever it stands.
// Not thread-safe; each instance belongs to one thread at a time. Never allocates or owns.
#pragma once

#include "netlib/SlistLinker.h"

namespace Brindle::List {

template <typename T, typename Links = MemberLinks<T>>
class DlistQueue {
 public:
  // Invariants: Head == nullptr <=> Tail == nullptr; Head's prev and Tail's next links are null;
  // for every element e after Head, Prev(e) is the element before it.
  T* Head = nullptr;
  T* Tail = nullptr;

  bool IsEmpty() const { return Head == nullptr; }

  // Chain arguments first..last must already be linked both ways inside; only their outer links
  // are set here.
  // Inserts the chain first..last before `exist`; a null `exist` means at the tail.
  void ChainBefore(T* first, T* last, T* exist) {
    Links::SetNext(last, exist);
    T* prev;
    if (exist) {
      prev = Links::Prev(exist);
      Links::SetPrev(exist, last);
    } else {
      prev = Tail;
      Tail = last;
    }
    Links::SetPrev(first, prev);
    if (prev) Links::SetNext(prev, first);
    else Head = first;
  }

  // Inserts the chain first..last after `exist`; a null `exist` means at the head.
  void ChainAfter(T* first, T* last, T* exist) {
    Links::SetPrev(first, exist);
    T* next;
    if (exist) {
      next = Links::Next(exist);
      Links::SetNext(exist, first);
    } else {
      next = Head;
      Head = first;
    }
    Links::SetNext(last, next);
    if (next) Links::SetPrev(next, last);
    else Tail = last;
  }

  // Removes the chain first..last from the queue; its outer links become null.
  void Dechain(T* first, T* last) {
    T* prev = Links::Prev(first);
    Links::SetPrev(first, nullptr);
    T* next = Links::Next(last);
    Links::SetNext(last, nullptr);
    if (prev) Links::SetNext(prev, next);
    else Head = next;
    if (next) Links::SetPrev(next, prev);
    else Tail = prev;
  }
  void Dechain(T* exist) { Dechain(exist, exist); }

  void PushTail(T* first, T* last) { ChainBefore(first, last, nullptr); }
  void PushTail(T* node) { PushTail(node, node); }
  void PushHead(T* first, T* last) { ChainAfter(first, last, nullptr); }
  void PushHead(T* node) { PushHead(node, node); }

  // As SlistQueue::PopHead; the new head's prev link becomes null. Precondition: not empty.
  T* PopHead(int count = 1) {
    T* head = Head;
    T* n = head;
    while (count > 1 && Links::Next(n) != nullptr) {
      n = Links::Next(n);
      --count;
    }
    Head = Links::Next(n);
    if (Head) Links::SetPrev(Head, nullptr);
    else Tail = nullptr;
    Links::SetNext(n, nullptr);
    return head;
  }

  // Removes up to `count` elements (at least one) from the back and returns the first of the
  // removed run, which stays linked forward to the old tail. Precondition: not empty.
  T* PopTail(int count = 1) {
    T* t = Tail;
    while (count > 1 && Links::Prev(t) != nullptr) {
      t = Links::Prev(t);
      --count;
    }
    Tail = Links::Prev(t);
    if (Tail) Links::SetNext(Tail, nullptr);
    else Head = nullptr;
    Links::SetPrev(t, nullptr);
    return t;
  }

  // The whole chain; the elements keep their links. The queue becomes empty.
  T* Flush() {
    T* head = Head;
    Head = Tail = nullptr;
    return head;
  }
};

}  // namespace Brindle::List
