// The UDP records: what a caller sends (one datagram), what it receives (the answer, or an
// unsolicited datagram with no request), and the package a channel posts per datagram.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "netlib/BufferBlock.h"
#include "netlib/RemotingBack.h"
#include "netlib/RemotingCall.h"

namespace NetLib {

class UdpRequestCtx final : public RemotingCall {
 public:
  std::unique_ptr<BufferBlock> Datagrams;
  // Wraps the caller's bytes without copying; they must stay alive until the answer arrives.
  void SetData(std::span<uint8_t> data) { SetData(data, static_cast<int32_t>(data.size())); }
  void SetData(std::span<uint8_t> data, int32_t length) { Datagrams = std::make_unique<BufferBlock>(data, length); }
  // Copies the bytes (scripts' strings do not live long enough to be wrapped).
  void CopyData(std::string_view bytes) { Datagrams = BufferBlock::CopyOf(bytes); }
};

class UdpResponseCtx final : public RemotingBack {
 public:
  using RemotingBack::RemotingBack;
  std::string Channel;
  std::unique_ptr<BufferBlock> Datagrams;
  UdpRequestCtx* ReqCtx = nullptr;  // null for an unsolicited datagram
  void ClearForPool() {
    Rcode = ResultCode::Unknown;
    ErrorMsg.clear();
    Channel.clear();
    Datagrams.reset();
    ReqCtx = nullptr;
    Times = {};
  }
};

class UdpPackage final : public Brindle::List::SlistLinker {
 public:
  UdpPackage(std::string channel, std::unique_ptr<BufferBlock> datagrams)
      : Channel(std::move(channel)), Datagrams(std::move(datagrams)) {}
  std::string Channel;
  std::unique_ptr<BufferBlock> Datagrams;
};

}  // namespace NetLib
