// SDK errors carry the SDK's name in front of the message, so a log line says which one failed.
#include "platform/services/SdkError.h"

namespace services {

SdkError::SdkError(std::string sdk, const std::string& message)
    : std::runtime_error(sdk + ": " + message), m_sdk(std::move(sdk)) {}

}  // namespace services
