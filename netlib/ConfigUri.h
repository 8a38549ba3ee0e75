// One config URL of a channel: a base URL of the service, its place in the channel's list, the
// address endpoints currently made from it and the last lookup error of its host.
// Network thread only (configuration on the main thread before the thread starts).
#pragma once

#include <string>
#include <vector>

#include "netlib/Uri.h"
#include "netlib/WorkingMode.h"

namespace NetLib {

class ChannelStatistic;

class ConfigUri {
 public:
  ConfigUri(Uri baseUri, int32_t index, WorkingMode mode) : BaseUri(std::move(baseUri)), Index(index), Mode(mode) {}

  Uri BaseUri;
  int32_t Index;
  WorkingMode Mode;
  std::vector<ChannelStatistic*> Channels;  // address endpoints made from this URL, in answer order
  // The last lookup error of the host; set by a failed lookup and kept afterwards.
  std::string Except;
  bool HasExcept = false;

  // How well `other` (a config URL of the same host) can stand in for this one: 4 same scheme and
  // port, 3 same scheme, 2 related schemes (one a prefix of the other) on the same port, 1 other
  // schemes on the same port, 0 nothing in common.
  int Similarity(const ConfigUri& other) const;
};

}  // namespace NetLib
