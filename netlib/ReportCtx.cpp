#include "netlib/ReportCtx.h"

#include "netlib/ChannelInfo.h"
#include "netlib/ChannelStatistic.h"

namespace NetLib {

const std::string& ReportCtx::GetHost() const {
  static const std::string empty;
  return Channel ? Channel->Host : empty;
}

std::string ReportCtx::GetRealUri() const {
  if (!Channel) return Url;
  // An unconfigured channel reached by its own host name: the URL exactly as the caller wrote it.
  if (Reporter && Reporter->NoneConfig && !Channel->Ip) return Url;
  auto parsed = Uri::Parse(Url);
  if (!parsed) return Url;
  return parsed->WithEndpoint(Channel->BaseUri).ToString();
}

}  // namespace NetLib
