// The message writer and reader over body chains: block sizes, boundaries, refusals, chain end.
#include <gtest/gtest.h>

#include <numeric>

#include "net/HttpBufferReader.h"
#include "net/HttpBufferWriter.h"
#include "netlib/NetworkClient.h"

using namespace NetLib;
using net::HttpBufferReader;
using net::HttpBufferWriter;

namespace {
// Values count up from start and wrap after 255, so pieces can be checked as one run: Bytes(3),
// Bytes(5, 3) and Bytes(2, 8) joined together equal Bytes(10).
std::vector<uint8_t> Bytes(size_t n, uint8_t start = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}
// Lists the bytes filled in each block, not its capacity, so a fresh block shows as 0.
std::vector<int32_t> BlockSizes(const BufferChain& chain) {
  std::vector<int32_t> out;
  for (const BufferBlock* b = chain.Head(); b; b = b->Next) out.push_back(b->Bytes);
  return out;
}
}  // namespace

// Ten bytes at block size 4 give 4, 4 and 2. The next two bytes must go into the room left in the
// tail, so the chain still has three blocks, and ContentLength adds up over both writes.
TEST(HttpBufferWriterTest, FillsBlocksOfItsSizeAndCountsContentLength) {
  HttpRequestCtx req;
  HttpBufferWriter w;
  ASSERT_TRUE(w.Init(&req, 4));
  EXPECT_EQ(BlockSizes(req.Bodys), (std::vector<int32_t>{0}));  // one empty block at once
  EXPECT_TRUE(w.write(Bytes(10)));
  EXPECT_EQ(BlockSizes(req.Bodys), (std::vector<int32_t>{4, 4, 2}));
  EXPECT_EQ(req.ContentLength, 10);
  EXPECT_TRUE(w.write(Bytes(2, 10)));
  EXPECT_EQ(BlockSizes(req.Bodys), (std::vector<int32_t>{4, 4, 4}));
  EXPECT_EQ(req.ContentLength, 12);
  std::string body = req.Bodys.ToString();
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.end()), Bytes(12));
}

// The block of a still has room for one byte, but filling it after b has written would put byte 8
// ahead of bytes 3 to 7. The joined body must equal Bytes(10), whichever writer added each part.
TEST(HttpBufferWriterTest, SecondWriterAppendsItsOwnBlocksAfterTheFirst) {
  HttpRequestCtx req;
  HttpBufferWriter a, b;
  ASSERT_TRUE(a.Init(&req, 4));
  a.write(Bytes(3));
  ASSERT_TRUE(b.Init(&req, 8));
  b.write(Bytes(5, 3));
  a.write(Bytes(2, 8));  // the first writer no longer owns the tail: a new block, bytes stay in order
  EXPECT_EQ(BlockSizes(req.Bodys), (std::vector<int32_t>{3, 5, 2}));
  std::string body = req.Bodys.ToString();
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.end()), Bytes(10));
}

// A refused Init leaves the writer unbound and the request untouched, so a later write returns
// false instead of working with a size it cannot advance by.
TEST(HttpBufferWriterTest, RefusesSizesBelowOneAndUnboundWrites) {
  for (int32_t size : {0, -1, INT32_MIN, HttpBufferWriter::kMaxBufferSize + 1}) {
    HttpRequestCtx req;
    HttpBufferWriter w;
    EXPECT_FALSE(w.Init(&req, size)) << size;
    EXPECT_TRUE(req.Bodys.IsEmpty());
    EXPECT_FALSE(w.write(Bytes(3)));  // never loops, never writes
    EXPECT_EQ(req.ContentLength, 0);
  }
  HttpBufferWriter w;
  EXPECT_FALSE(w.Init(nullptr, 4));
  HttpRequestCtx req;
  ASSERT_TRUE(w.Init(&req, 4));
  w.Clear();
  EXPECT_FALSE(w.write(Bytes(1)));
  EXPECT_EQ(BlockSizes(req.Bodys), (std::vector<int32_t>{0}));  // blocks stay with the request
}

class HttpBufferReaderTest : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, so client must stay declared above resp,
  // which takes it as an argument.
  HttpBufferReaderTest() : client(), resp(client) {}
  // The counter runs on across blocks, so the byte at body offset i is i modulo 256 and a test can
  // tell where a read began. ContentLength grows with the chain, so a test that wants them to
  // disagree must set it after this call.
  void Body(std::initializer_list<int32_t> sizes) {
    uint8_t next = 0;
    for (int32_t n : sizes) {
      auto block = std::make_unique<BufferBlock>(n);
      for (int32_t i = 0; i < n; ++i) block->Data()[static_cast<size_t>(i)] = next++;
      block->Bytes = n;
      resp.ContentLength += n;
      resp.Bodys.PushTail(std::move(block));
    }
  }
  NetworkClient client;
  HttpResponseCtx resp;
};

// The second read takes the last 200 bytes of the first block and all 300 of the second. At the
// end, read(1) is refused, while read(0) still succeeds with an empty result, so callers can tell
// "nothing asked" from "not enough left".
TEST_F(HttpBufferReaderTest, ReadsAcrossBlockBoundaries) {
  Body({1200, 300});
  HttpBufferReader r;
  r.Init(&resp);
  auto a = r.read(1000);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), 1000u);
  EXPECT_EQ(r.GetLeftLength(), 500);
  auto b = r.read(500);
  ASSERT_TRUE(b);
  for (size_t i = 0; i < 500; ++i) ASSERT_EQ((*b)[i], static_cast<uint8_t>(1000 + i)) << i;
  EXPECT_TRUE(r.End());
  EXPECT_FALSE(r.read(1));
  auto empty = r.read(0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// With 3 of 8 bytes taken, 5 remain, so a request for 6 is refused whole instead of being cut
// short. The next read then starts at byte 3, which shows that the position did not move.
TEST_F(HttpBufferReaderTest, RefusalsTakeNothing) {
  Body({4, 4});
  HttpBufferReader r;
  r.Init(&resp);
  ASSERT_TRUE(r.read(3));
  EXPECT_FALSE(r.read(-1));
  EXPECT_FALSE(r.read(6));
  EXPECT_EQ(r.TotalRead, 3);
  auto rest = r.read(5);
  ASSERT_TRUE(rest);
  EXPECT_EQ((*rest)[0], 3);
  EXPECT_EQ((*rest)[4], 7);
}

// The chain holds 6 bytes while the length claims 100. Asking for 7 fits the claim but not the
// chain, so it is refused and takes nothing. The length left follows ContentLength, so it is 100 -
// 6 = 94 even though no bytes remain. A reader that was never bound refuses reads and reports its
// end.
TEST_F(HttpBufferReaderTest, StopsAtTheChainEndWhenTheLengthPromisesMore) {
  Body({4, 0, 2});  // an empty block in the middle is skipped
  resp.ContentLength = 100;  // as when a WriteCallback took part of the body
  HttpBufferReader r;
  r.Init(&resp);
  EXPECT_FALSE(r.read(7));
  EXPECT_EQ(r.TotalRead, 0);
  auto all = r.read(6);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->back(), 5);
  EXPECT_FALSE(r.read(1));
  EXPECT_EQ(r.GetLeftLength(), 94);
  HttpBufferReader none;
  EXPECT_FALSE(none.read(1));
  EXPECT_TRUE(none.End());
}
