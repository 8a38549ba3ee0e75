// An owning chain of BufferBlocks: the body of a request or response. Blocks are linked through
// their own Next field; the chain frees them. Belongs to whichever thread owns the record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netlib/BufferBlock.h"
#include "netlib/SlistQueue.h"

namespace NetLib {

class BufferChain {
 public:
  BufferChain() = default;
  BufferChain(const BufferChain&) = delete;
  BufferChain& operator=(const BufferChain&) = delete;
  ~BufferChain() { Clear(); }

  bool IsEmpty() const { return m_queue.IsEmpty(); }
  BufferBlock* Head() const { return m_queue.Head; }
  BufferBlock* Tail() const { return m_queue.Tail; }

  void PushTail(std::unique_ptr<BufferBlock> block) { m_queue.PushTail(block.release()); }
  // Frees every block.
  void Clear();
  // Sum of Bytes over the chain.
  int64_t TotalBytes() const;
  // The valid bytes of every block, concatenated (tests, small bodies).
  std::string ToString() const;

 private:
  Brindle::List::SlistQueue<BufferBlock> m_queue;
};

}  // namespace NetLib
