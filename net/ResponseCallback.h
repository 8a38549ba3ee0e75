// A response callback kept in a request record's UserCtx: called on the main thread only, once
// per delivered response, answering whether the request record may be recycled.
#pragma once

#include <functional>
#include <memory>

#include "netlib/HttpResponseCtx.h"
#include "netlib/UdpRecords.h"

namespace net {

class ResponseCallback {
 public:
  ResponseCallback();
  virtual ~ResponseCallback();
  ResponseCallback(const ResponseCallback&) = delete;
  ResponseCallback& operator=(const ResponseCallback&) = delete;
  // True: the request record goes back to the pool. An exception counts as true (logged).
  virtual bool Call(NetLib::HttpResponseCtx& response) = 0;
  // The same for a UDP answer (or, for the manager's own callback, an unsolicited datagram).
  // Callbacks made for HTTP only take no UDP answers: true, the record is recycled.
  virtual bool CallUdp(NetLib::UdpResponseCtx&) { return true; }
};

class FunctionCallback final : public ResponseCallback {
 public:
  explicit FunctionCallback(std::function<bool(NetLib::HttpResponseCtx&)> fn) : m_fn(std::move(fn)) {}
  bool Call(NetLib::HttpResponseCtx& response) override { return m_fn ? m_fn(response) : true; }

 private:
  std::function<bool(NetLib::HttpResponseCtx&)> m_fn;
};

class UdpFunctionCallback final : public ResponseCallback {
 public:
  explicit UdpFunctionCallback(std::function<bool(NetLib::UdpResponseCtx&)> fn) : m_fn(std::move(fn)) {}
  bool Call(NetLib::HttpResponseCtx&) override { return true; }
  bool CallUdp(NetLib::UdpResponseCtx& response) override { return m_fn ? m_fn(response) : true; }

 private:
  std::function<bool(NetLib::UdpResponseCtx&)> m_fn;
};

// The callback a UserCtx holds, or null when it holds anything else (or nothing).
ResponseCallback* AsResponseCallback(const std::shared_ptr<void>& userCtx);

}  // namespace net
