// Timing and size report of one request. Times are ticks of the client's clock, 0 = not reached.
// Written by whichever thread runs the request's steps; read by the network thread after shutdown.
#pragma once

#include <cstdint>
#include <string>

namespace NetLib {

class ChannelInfo;
class ChannelStatistic;

// The ticks of one attempt as its answer carries them to the caller: all read from the client's
// clock (0 = not reached).
struct ExchangeTimes {
  uint64_t Started = 0, Connected = 0, Uploaded = 0, Response = 0, Downloaded = 0, Finished = 0;
  bool operator==(const ExchangeTimes&) const = default;
};

struct ReportCtx {
  uint64_t TimeStarted = 0;
  uint64_t TimeConnected = 0;
  uint64_t TimeUploaded = 0;
  uint64_t TimeResponse = 0;
  uint64_t TimeDownloaded = 0;
  uint64_t TimeFinished = 0;
  uint64_t TimeProcessed = 0;  // never set
  // 64-bit so that bodies above 2 GiB count correctly.
  int64_t UploadBytes = 0;
  int64_t DownloadBytes = 0;
  std::string Url;
  ChannelInfo* Reporter = nullptr;    // the logical channel
  ChannelStatistic* Channel = nullptr;  // the endpoint it was sent to

  // The endpoint's host text (empty for a host-name endpoint).
  const std::string& GetHost() const;
  // Url on the chosen endpoint's scheme, host and port.
  std::string GetRealUri() const;
  ExchangeTimes Times() const {
    return {TimeStarted, TimeConnected, TimeUploaded, TimeResponse, TimeDownloaded, TimeFinished};
  }
};

}  // namespace NetLib
