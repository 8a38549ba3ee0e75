/*
 * Drives one HTTP request from creation to closed response, turning each begin/end pair into a
 * blocking call through one shared OpWaiter. The order is fixed: headers and options, then the
 * optional request stream and its blocks, then the response, then reads until one yields zero
 * bytes. A step that times out or throws an HttpException ends the run early, keeping whatever
 * response and body had arrived.
 */
#include "tests/io/HttpTestUtil.h"

#include <algorithm>

namespace gorse::test {

Exchange RunExchange(io::HttpClient& client, const ExchangeSpec& spec) {
  Exchange out;
  OpWaiter waiter;
  auto request = client.CreateRequest(spec.method, spec.url);
  for (const auto& [name, value] : spec.headers) request->SetHeader(name, value);
  if (!spec.connectTo.empty()) request->SetConnectTo(spec.connectTo);
  request->SetKeepAlive(spec.keepAlive);
  auto step = [&](const char* name, io::AsyncResult* started, auto&& finish) {
    if (!waiter.Wait(started, spec.limit)) {
      // A timeout leaves error empty, so failedAt is what tells it from success.
      out.failedAt = "timeout";
      request->Abort();
      // The callback points into the local waiter, so the aborted operation gets up to five
      // seconds to report before the waiter is destroyed.
      waiter.Wait(started, std::chrono::seconds(5));
      return false;
    }
    try {
      finish(started);
      return true;
    } catch (const io::HttpException& e) {
      out.error = e.Error();
      out.failedAt = name;
      return false;
    }
  };
  if (!spec.bodyBlocks.empty() || spec.contentLength >= -1) {
    int64_t total = 0;
    for (const auto& block : spec.bodyBlocks) total += static_cast<int64_t>(block.size());
    // With the default -2, blocks of 3 and 4 bytes announce 7; -1 is passed on unchanged.
    request->SetContentLength(spec.contentLength == -2 ? total : spec.contentLength);
    if (!step("stream", request->BeginGetRequestStream(waiter.Callback(), nullptr),
              [&](io::AsyncResult* r) { request->EndGetRequestStream(r); }))
      return out;
    for (const auto& block : spec.bodyBlocks) {
      std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(block.data()), block.size());
      if (!step("write", request->BeginWrite(data, waiter.Callback(), nullptr), [&](io::AsyncResult* r) { request->EndWrite(r); }))
        return out;
    }
    request->CloseRequestStream();
  }
  if (!step("response", request->BeginGetResponse(waiter.Callback(), nullptr),
            [&](io::AsyncResult* r) { out.response = request->EndGetResponse(r); }))
    return out;
  std::vector<uint8_t> block(spec.readBlock);
  for (;;) {
    std::size_t n = 0;
    if (!step("read", request->BeginRead(block, waiter.Callback(), nullptr), [&](io::AsyncResult* r) { n = request->EndRead(r); }))
      return out;
    if (n == 0) break;
    out.body.append(reinterpret_cast<const char*>(block.data()), n);
  }
  request->CloseResponse();
  return out;
}

}  // namespace gorse::test
