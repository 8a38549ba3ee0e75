#include "netlib/ChannelStatistic.h"

namespace NetLib {

void ChannelStatistic::UpdateScore(ResultCode rcode, uint64_t /*totalTimeMs*/) {
  switch (rcode) {
    case ResultCode::Succeeded:
      TotalFailure += ConsecutiveFailure;
      ConsecutiveFailure = 0;
      ++ConsecutiveSuccess;
      ++PendingCount;
      break;
    case ResultCode::Not2xx:
    case ResultCode::Timeout:
    case ResultCode::Except:
      TotalSuccess += ConsecutiveSuccess;
      ConsecutiveSuccess = 0;
      ++ConsecutiveFailure;
      ++PendingCount;
      break;
    default:
      break;
  }
}

}  // namespace NetLib
