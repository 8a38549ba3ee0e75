// The outcome of every request; the member names are also the texts written into request records.
#pragma once

#include <cstdint>
#include <string_view>

namespace NetLib {

enum class ResultCode : int32_t {
  Succeeded = 0,    // finished; for HTTP a status from 200 to 299
  Not2xx = 1,       // an HTTP status arrived, outside 200-299
  Abort = 2,        // aborted by the caller, a flush, a network reset or shutdown
  Timeout = 3,      // hard or low-speed deadline passed
  Unavailable = 4,  // no endpoint became available in time
  Except = 5,       // an error was raised while sending, receiving or resolving
  Unknown = 6,      // initial value of every response record
};

std::string_view ResultCodeName(ResultCode code);

}  // namespace NetLib
