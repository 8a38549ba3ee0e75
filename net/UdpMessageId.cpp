/*
 * Turns a layout text such as "0:8:le" into a function that extracts the message id from a
 * datagram. Parse checks the text once and captures the numbers by value, so the returned function
 * does not depend on the text and does no parsing per datagram. Load feeds it the setting and puts
 * the setting's name before the reason.
 */
#include "net/UdpMessageId.h"

#include <fmt/format.h>

#include <charconv>

#include "boot/core/Settings.h"
#include "netlib/BufferBlock.h"

namespace net {

namespace {
bool Number(std::string_view text, int& out) {
  // from_chars stops at the first character that does not fit, so the end check is what refuses
  // "8x". "-1" passes here and is caught by the range check in Parse.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}
}  // namespace

std::optional<NetLib::NetworkClient::ParseMessageIdFn> UdpMessageId::Parse(std::string_view layout, std::string* error) {
  std::string scratch;
  if (error == nullptr) error = &scratch;
  const size_t a = layout.find(':');
  const size_t b = a == std::string_view::npos ? a : layout.find(':', a + 1);
  int offset = -1, bytes = 0;
  // The test on b comes first: with a colon missing, the substr arguments after it would be
  // meaningless.
  if (b == std::string_view::npos || !Number(layout.substr(0, a), offset) || !Number(layout.substr(a + 1, b - a - 1), bytes)) {
    *error = fmt::format("\"{}\" is not OFFSET:BYTES:ORDER (for example 0:8:le)", layout);
    return std::nullopt;
  }
  const std::string_view order = layout.substr(b + 1);
  if (order != "le" && order != "be") {
    *error = fmt::format("the byte order of \"{}\" must be le or be", layout);
    return std::nullopt;
  }
  // An id must lie inside the largest datagram the channels take.
  if (offset < 0 || bytes < 1 || bytes > 8 || offset + bytes > NetLib::BufferBlock::kReceiveSize) {
    *error = fmt::format("\"{}\": the id must be 1 to 8 bytes within the first {} bytes", layout,
                         NetLib::BufferBlock::kReceiveSize);
    return std::nullopt;
  }
  const bool little = order == "le";
  return NetLib::NetworkClient::ParseMessageIdFn([offset, bytes, little](const NetLib::BufferBlock& b) -> uint64_t {
    if (b.Bytes < offset + bytes) return 0;
    const uint8_t* p = b.Data().data() + offset;
    uint64_t id = 0;
    for (int i = 0; i < bytes; ++i) {
      // Bytes are taken lowest first. For 34 12 (hex), le gives 0x1234 and be gives 0x3412. The
      // 64-bit type matters: the eighth byte is shifted by 56.
      const uint64_t byte = p[little ? i : bytes - 1 - i];
      id |= byte << (8 * i);
    }
    return id;
  });
}

std::optional<NetLib::NetworkClient::ParseMessageIdFn> UdpMessageId::Load(std::string* error) {
  const std::string value = Settings::Instance().GetString(kSettingKey, "");
  // An empty function inside a filled optional means "no parser wanted"; only nullopt means
  // failure.
  if (value.empty()) return NetLib::NetworkClient::ParseMessageIdFn();
  std::string why;
  auto parser = Parse(value, &why);
  if (!parser && error != nullptr) *error = fmt::format("{}: {}", kSettingKey, why);
  return parser;
}

}  // namespace net
