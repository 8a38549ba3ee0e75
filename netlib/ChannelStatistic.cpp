/*
 * Turns the results of finished requests into an endpoint's score. UpdateScore first moves the
 * success and failure runs along, then hands over to the report method for that result, which
 * reads the updated run length. Successes and timeouts score through the average answer time,
 * while bad statuses cut the current score directly.
 */
#include "netlib/ChannelStatistic.h"

#include "netlib/HeaderList.h"

namespace NetLib {

double ChannelStatistic::CalculateScore(uint64_t ms) {
  const double t = static_cast<double>(ms);
  // Neighbouring pieces meet at their limits; 2000 ms falls in the second and gives 5000 / 8000 =
  // 0.625.
  if (ms <= 1000) return (4000.0 - t) / 4000.0;
  if (ms <= 3000) return (7000.0 - t) / 8000.0;
  if (ms <= 7000) return (11000.0 - t) / 16000.0;
  if (ms <= 15000) return (15000.0 - t) / 32000.0;
  return 0.0;
}

bool ChannelStatistic::SameEndpoint(const ChannelStatistic& other) const {
  return EqualsNoCase(BaseUri.scheme, other.BaseUri.scheme) && EqualsNoCase(BaseUri.Authority(), other.BaseUri.Authority());
}

void ChannelStatistic::UpdateScore(ResultCode rcode, uint64_t totalTimeMs) {
  switch (rcode) {
    case ResultCode::Succeeded:
      // A run is added to its total only when it ends, so the totals leave out the current run.
      TotalFailure += ConsecutiveFailure;
      ConsecutiveFailure = 0;
      ++ConsecutiveSuccess;
      ++PendingCount;
      ReportSuccess(totalTimeMs);
      break;
    case ResultCode::Not2xx:
    case ResultCode::Timeout:
    case ResultCode::Except:
      TotalSuccess += ConsecutiveSuccess;
      ConsecutiveSuccess = 0;
      ++ConsecutiveFailure;
      ++PendingCount;
      if (rcode == ResultCode::Not2xx) ReportCode();
      else if (rcode == ResultCode::Timeout) ReportTimeout();
      else ReportError();
      break;
    default:
      break;
  }
}

void ChannelStatistic::ReportSuccess(uint64_t t) {
  const uint64_t n = ConsecutiveSuccess;
  uint64_t a = TotalTimeAverage;
  if (a == 0) {
    a = t;
  } else if (a < t) {
    // Running mean, split by direction to keep the unsigned difference from wrapping: average 100,
    // third success at 400 ms gives 100 + 300 / 3 = 200. The first success of a new run replaces
    // the old average.
    a += (t - a) / n;
  } else if (a > t) {
    a = t + static_cast<uint64_t>((1.0 - 1.0 / static_cast<double>(n)) * static_cast<double>(a - t));
  }
  TotalTimeAverage = a;
  Score = CalculateScore(a);
}

void ChannelStatistic::ReportCode() {
  const uint32_t n = ConsecutiveFailure;
  // With earlier successes, 0.75 falls to 0.5, then 0.25, then 0.
  if (n == 1) Score /= 1.5;
  else if (n == 2) Score = TotalSuccess > 0 ? Score * 0.5 : 0.0;
  else Score = 0.0;
}

void ChannelStatistic::ReportTimeout() {
  // Without this, an average of 0 would score 1.0 after a timeout.
  if (TotalTimeAverage == 0) {
    Score = 0.0;
    return;
  }
  // The average weighted by 1, 3, 7, 13, ... for each timeout in a row, in 64 bits; a product that
  // does not fit is far beyond the last step of the score anyway.
  const uint64_t n = ConsecutiveFailure;
  // Third failure with a 500 ms average: weight 2 * 3 + 1 = 7, so 3500 ms and a score of 0.46875.
  uint64_t weight = 0, weighted = 0;
  if (__builtin_mul_overflow(n - 1, n, &weight) || __builtin_add_overflow(weight, 1, &weight) ||
      __builtin_mul_overflow(TotalTimeAverage, weight, &weighted)) {
    Score = 0.0;
    return;
  }
  Score = CalculateScore(weighted);
}

}  // namespace NetLib
