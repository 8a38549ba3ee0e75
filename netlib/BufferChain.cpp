/*
 * Walks a chain of blocks through their Next links to free, measure or join them.
 */
#include "netlib/BufferChain.h"

namespace NetLib {

void BufferChain::Clear() {
  BufferBlock* b = m_queue.Flush();
  while (b) {
    std::unique_ptr<BufferBlock> owned(b);
    // Next must be read here, before owned frees the block at the end of the iteration.
    b = b->Next;
  }
}

int64_t BufferChain::TotalBytes() const {
  int64_t total = 0;
  for (const BufferBlock* b = m_queue.Head; b; b = b->Next) total += b->Bytes;
  return total;
}

std::string BufferChain::ToString() const {
  std::string out;
  for (const BufferBlock* b = m_queue.Head; b; b = b->Next) out.append(b->Text());
  return out;
}

}  // namespace NetLib
