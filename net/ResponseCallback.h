// A response callback kept in a request record's UserCtx: called on the main thread only, once
// per delivered response, answering whether the request record may be recycled.
#pragma once

#include <functional>
#include <memory>

#include "netlib/HttpResponseCtx.h"

namespace net {

class ResponseCallback {
 public:
  ResponseCallback();
  virtual ~ResponseCallback();
  ResponseCallback(const ResponseCallback&) = delete;
  ResponseCallback& operator=(const ResponseCallback&) = delete;
  // True: the request record goes back to the pool. An exception counts as true (logged).
  virtual bool Call(NetLib::HttpResponseCtx& response) = 0;
};

class FunctionCallback final : public ResponseCallback {
 public:
  explicit FunctionCallback(std::function<bool(NetLib::HttpResponseCtx&)> fn) : m_fn(std::move(fn)) {}
  bool Call(NetLib::HttpResponseCtx& response) override { return m_fn ? m_fn(response) : true; }

 private:
  std::function<bool(NetLib::HttpResponseCtx&)> m_fn;
};

// The callback a UserCtx holds, or null when it holds anything else (or nothing).
ResponseCallback* AsResponseCallback(const std::shared_ptr<void>& userCtx);

}  // namespace net
