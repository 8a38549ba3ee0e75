#include "netlib/ChannelInfo.h"

namespace NetLib {

void ChannelInfo::UpdateScore(ResultCode rcode, const ReportCtx& report) {
  if (!report.Channel) return;
  const uint64_t total = report.TimeFinished >= report.TimeStarted ? report.TimeFinished - report.TimeStarted : 0;
  report.Channel->UpdateScore(rcode, total);
}

}  // namespace NetLib
