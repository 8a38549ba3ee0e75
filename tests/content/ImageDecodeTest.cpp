// Decoding of hostile pictures: what a file claims never sizes an allocation we did not cap.
#include <gtest/gtest.h>
#include <zlib.h>


#include <string>
#include <vector>

#include "content/ImageDecoder.h"

namespace {

std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string Chunk(const char* type, const std::string& data) {
  std::string body = std::string(type, 4) + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return Be32(static_cast<uint32_t>(data.size())) + body + Be32(static_cast<uint32_t>(crc));
}

// A w x h RGBA PNG whose image data is `raw` deflated (raw need not fit the size).
std::string Png(uint32_t w, uint32_t h, const std::string& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::string z(n, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
  z.resize(n);
  std::string ihdr = Be32(w) + Be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", z) + Chunk("IEND", "");
}

std::optional<DecodedImage> Decode(const std::string& bytes, std::string* error) {
  return DecodeImage(std::as_bytes(std::span(bytes.data(), bytes.size())), ImageCaps{}, error);
}

TEST(ImageDecodeTest, HostileClaimsAreRefusedBeforeTheDecoderAllocatesByThem) {
  // 2x2 RGBA: rows of 1 filter byte + 8 pixel bytes.
  const std::string good = Png(2, 2, std::string(18, '\0'));
  std::string error;
  auto image = Decode(good, &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, 2);

  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  std::string claimsMore = good;
  claimsMore.replace(8 + 25, 4, Be32(0x7fffff00));  // the IDAT chunk's length
  const std::vector<Case> cases = {
      {"a chunk longer than the file", claimsMore, "truncated picture: a chunk claims"},
      {"a cut chunk header", good.substr(0, good.size() - 6), "truncated picture"},
      // 8 MiB of zeros deflate to ~8 KiB: far more than a 2x2 picture can use.
      {"image data that inflates far beyond its size", Png(2, 2, std::string(8u << 20, '\0')), "inflates beyond the"},
  };
  for (const auto& c : cases) {
    error.clear();
    EXPECT_FALSE(Decode(c.bytes, &error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
