// Helpers scripts call as methods of request and response records: a response callback,
// download to a file, upload from a file, and bodies as one byte buffer. File paths go through
// the one path rule (confined to the allowed roots; relative ones taken from the writable dir).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/ResponseCallback.h"
#include "netlib/HttpRequestCtx.h"
#include "netlib/HttpResponseCtx.h"
#include "platform/engine/ConfinedPath.h"

namespace net {

class NetLibExtend {
 public:
  static void SetCallback(NetLib::HttpRequestCtx& reqCtx, std::shared_ptr<ResponseCallback> callback);
  static void SetCallback(NetLib::HttpRequestCtx& reqCtx, std::function<bool(NetLib::HttpResponseCtx&)> fn);

  // The body goes to filePath: written to a temporary file beside it, renamed over it only when
  // the request succeeds, deleted otherwise, so a failed download never damages what was there.
  // False (logged, nothing set) when the path is refused.
  static bool SetDownloadFile(NetLib::HttpRequestCtx& reqCtx, std::string_view filePath, std::string* error = nullptr);
  // The body comes from filePath in 1024-byte blocks, chunked. False when the path is refused.
  static bool SetUploadFile(NetLib::HttpRequestCtx& reqCtx, std::string_view filePath, std::string* error = nullptr);

  static std::vector<uint8_t> GetBody(const NetLib::HttpRequestCtx& reqCtx);
  static std::vector<uint8_t> GetBody(const NetLib::HttpResponseCtx& respCtx);
  // length bytes from the chain starting at list (each block's first Bytes bytes), stopping at
  // the chain's end; a negative length gives an empty buffer.
  static std::vector<uint8_t> GetData(const NetLib::BufferBlock* list, int64_t length);

  // Where script file paths may point; default: the writable directory (read and write).
  static void SetFileRoots(std::vector<engine::PathRoot> roots, std::filesystem::path base);
  static std::optional<std::filesystem::path> Confine(std::string_view path, engine::PathAccess access, std::string* error);
};

}  // namespace net
