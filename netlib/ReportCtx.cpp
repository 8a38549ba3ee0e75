#include "netlib/ReportCtx.h"

#include "netlib/ChannelStatistic.h"

namespace NetLib {

const std::string& ReportCtx::GetHost() const {
  static const std::string empty;
  return Channel ? Channel->Host : empty;
}

std::string ReportCtx::GetRealUri() const {
  if (!Channel) return Url;
  auto parsed = Uri::Parse(Url);
  if (!parsed) return Url;
  return parsed->WithEndpoint(Channel->BaseUri).ToString();
}

}  // namespace NetLib
