// Where a game's UDP datagrams carry their message id, as a setting: "OFFSET:BYTES:ORDER" (for
// example "0:8:le", the first 8 bytes little-endian). The library adds no framing of its own, so
// without it UDP answers are never matched to their requests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "netlib/NetworkClient.h"

namespace net {

struct UdpMessageId {
  static constexpr std::string_view kSettingKey = "NET_UDP_MESSAGE_ID";

  // The parser for a layout; null with a reason when the text is not one. A datagram too short
  // for the layout carries no id (0).
  static std::optional<NetLib::NetworkClient::ParseMessageIdFn> Parse(std::string_view layout, std::string* error);
  // The setting's parser: an empty function when the setting is empty; null with a reason naming
  // the setting when it is malformed.
  static std::optional<NetLib::NetworkClient::ParseMessageIdFn> Load(std::string* error);
};

}  // namespace net
