// Feeds arbitrary bytes as a message-id layout setting (the first line) and a received datagram
// (the rest) to the UDP id parser: any layout gives a parser or a refusal with a reason, and a
// parser reads only within the datagram, whatever its size (up to the receive block's).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "net/UdpMessageId.h"
#include "netlib/BufferBlock.h"
#include "platform/engine/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetConsoleOutput(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  const std::string_view layout = input.substr(0, nl);
  std::string error;
  auto parse = net::UdpMessageId::Parse(layout, &error);
  if (!parse) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (!*parse) std::abort();
  const std::string_view rest = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  // Exactly as big as the datagram: a read past it is a heap overflow the sanitizer sees.
  const int32_t bytes = static_cast<int32_t>(std::min<size_t>(rest.size(), NetLib::BufferBlock::kReceiveSize));
  NetLib::BufferBlock block(std::max<int32_t>(bytes, 1));
  if (bytes > 0) std::memcpy(block.Data().data(), rest.data(), static_cast<size_t>(bytes));
  block.Bytes = bytes;
  (*parse)(block);
  return 0;
}
