// Runs arbitrary sequences of what a script may do with the message buffers (writers of any block
// size, writes, reads of any count, a response length that disagrees with its chain) against a
// plain byte string as the model: the reader hands back exactly the bytes written, in order, never
// reads past the chain's end, and refusals take nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "net/HttpBufferReader.h"
#include "net/HttpBufferWriter.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "netlib/NetworkClient.h"
#include "platform/engine/Log.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<int32_t>(v);
  }
  std::span<const uint8_t> Take(size_t n) {
    n = std::min(n, size - std::min(at, size));
    std::span<const uint8_t> out(data + at, n);
    at += n;
    return out;
  }
};

// Block sizes a script might ask for, mostly small so many blocks are crossed.
int32_t BlockSize(Input& in) {
  switch (in.Byte() % 4) {
    case 0: return 1 + in.Byte() % 8;
    case 1: return 1 + in.Byte();
    case 2: {
      // Anything, refused outside 1..16 MiB; accepted ones kept small so memory stays bounded.
      const int32_t v = in.Int();
      return v >= 1 && v <= net::HttpBufferWriter::kMaxBufferSize ? 1 + v % 4096 : v;
    }
    default: return -static_cast<int32_t>(in.Byte());
  }
}

}  // namespace

// Response records belong to a client's pool; one client, never started, serves every input.
NetLib::NetworkClient* g_client = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Log::SetConsoleOutput(false);
  static NetLib::NetworkClient client;
  g_client = &client;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  NetLib::HttpRequestCtx req;
  std::string written;
  net::HttpBufferWriter writer;
  // Writing: new writers and writes until a 0xff op or the input's middle.
  while (!in.Empty() && in.at < size / 2) {
    const uint8_t op = in.Byte();
    if (op == 0xff) break;
    if (op % 3 == 0) {
      const int32_t want = BlockSize(in);
      const bool ok = writer.Init(&req, want);
      if (ok != (want >= 1 && want <= net::HttpBufferWriter::kMaxBufferSize)) std::abort();
      if (!ok && writer.ReqCtx != nullptr) std::abort();
    } else {
      std::span<const uint8_t> bytes = in.Take(in.Byte());
      const bool bound = writer.ReqCtx != nullptr;
      if (writer.write(bytes) != bound) std::abort();
      if (bound) written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }
  if (req.ContentLength != static_cast<int64_t>(written.size())) std::abort();
  if (req.Bodys.ToString() != written) std::abort();
  for (const NetLib::BufferBlock* b = req.Bodys.Head(); b != nullptr; b = b->Next)
    if (b->Bytes < 0 || b->Bytes > b->Capacity()) std::abort();

  // The response holds the same bytes in blocks of its own size; its length may lie.
  NetLib::HttpResponseCtx resp(*g_client);
  const size_t chunk = 1 + in.Byte() % 16;
  for (size_t i = 0; i < written.size(); i += chunk)
    resp.Bodys.PushTail(NetLib::BufferBlock::CopyOf(std::string_view(written).substr(i, chunk)));
  const int skew = static_cast<int8_t>(in.Byte()) % 4;
  resp.ContentLength = static_cast<int64_t>(written.size()) + skew;
  net::HttpBufferReader reader;
  reader.Init(&resp);
  size_t taken = 0;
  while (!in.Empty()) {
    const int32_t want = in.Byte() % 8 == 0 ? in.Int() : in.Byte() % 32 - 2;
    const int32_t left = reader.GetLeftLength();
    auto got = reader.read(want);
    const bool fits = want >= 0 && want <= left && taken + static_cast<size_t>(want) <= written.size();
    if (got.has_value() != fits) std::abort();
    if (!got) {
      if (reader.GetLeftLength() != left) std::abort();  // a refusal takes nothing
      continue;
    }
    if (got->size() != static_cast<size_t>(want)) std::abort();
    if (want > 0 && std::memcmp(got->data(), written.data() + taken, got->size()) != 0) std::abort();
    taken += got->size();
    if (reader.TotalRead != static_cast<int64_t>(taken)) std::abort();
  }
  if (reader.End() != (reader.GetLeftLength() <= 0)) std::abort();
  writer.Clear();
  reader.Clear();
  return 0;
}
