// The error a phone SDK stand-in raises, as the real SDKs throw from their calls: the facade
// above catches it (or lets it propagate) exactly as the SDK's contract says.
#pragma once

#include <stdexcept>
#include <string>

namespace services {

class SdkError : public std::runtime_error {
 public:
  SdkError(std::string sdk, const std::string& message);
  const std::string& sdk() const { return m_sdk; }

 private:
  std::string m_sdk;
};

}  // namespace services
