// The networking rows of the script export list: NetLibManager, HttpBufferReader/Writer and the
// NetLib records (RemotingCall, RemotingBack, ResultCode, BufferBlock, HttpRequestCtx,
// HttpResponseCtx, UdpRequestCtx, UdpResponseCtx). A library of its own, so net/ and netlib/ never depend on the Lua bridge.
#pragma once

#include "platform/script/Registry.h"

void RegisterNetExports(script::Registry& registry);
