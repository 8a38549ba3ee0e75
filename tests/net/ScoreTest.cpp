// Endpoint scores: the piecewise score of an average time and how each kind of result moves it.
#include <gtest/gtest.h>

#include "netlib/ChannelStatistic.h"

using namespace NetLib;

namespace {
// An endpoint with no results yet. Its starting score is 0.75, which the tests below rely on when
// they expect a result to change nothing.
ChannelStatistic Ipv4Endpoint() {
  ChannelStatistic s(*Uri::Parse("http://10.0.0.1/"));
  s.Ip = "10.0.0.1";
  s.Score = ChannelStatistic::kIpv4Score;
  return s;
}
}  // namespace

TEST(ScoreTest, PiecewiseScoreTable) {
  struct Case {
    uint64_t ms;
    double score;
  };
  // The score falls along straight pieces that get flatter: 1/4000 per ms up to 1000 ms, 1/8000 up
  // to 3000, 1/16000 up to 7000, then 1/32000 until it reaches 0 at 15000. So 9000 ms gives 0.25 -
  // 2000/32000 = 0.1875. The row for 1001 checks the change of slope just past a corner, and
  // UINT64_MAX that a huge time stays at 0.
  for (const Case& c : std::vector<Case>{{0, 1.0},        {500, 0.875},     {1000, 0.75},  {1001, 0.749875},
                                         {2000, 0.625},   {3000, 0.5},      {5000, 0.375}, {7000, 0.25},
                                         {9000, 0.1875},  {15000, 0.0},     {15001, 0.0},  {UINT64_MAX, 0.0}}) {
    EXPECT_DOUBLE_EQ(ChannelStatistic::CalculateScore(c.ms), c.score) << c.ms;
  }
}

// Follows one endpoint through successes, a run of timeouts and a recovery. Every step builds on
// the state left by the one before, so the order matters.
TEST(ScoreTest, GoldenSequenceOfSuccessesAndTimeouts) {
  ChannelStatistic s = Ipv4Endpoint();
  s.UpdateScore(ResultCode::Succeeded, 2000);
  EXPECT_EQ(s.TotalTimeAverage, 2000u);
  EXPECT_DOUBLE_EQ(s.Score, 0.625);
  s.UpdateScore(ResultCode::Succeeded, 4000);  // n = 2
  EXPECT_EQ(s.TotalTimeAverage, 3000u);
  EXPECT_DOUBLE_EQ(s.Score, 0.5);
  // A timeout is scored as the average time multiplied by a weight that grows as 1, 3, 7 over the
  // run. With an average of 3000 ms that makes 3000, 9000 and 21000 ms, hence 0.5, 0.1875 and 0.
  s.UpdateScore(ResultCode::Timeout, 0);
  EXPECT_DOUBLE_EQ(s.Score, 0.5);  // weight 1
  s.UpdateScore(ResultCode::Timeout, 0);
  EXPECT_DOUBLE_EQ(s.Score, 0.1875);  // weight 3: 9000 ms
  s.UpdateScore(ResultCode::Timeout, 0);
  EXPECT_DOUBLE_EQ(s.Score, 0.0);  // weight 7
  EXPECT_EQ(s.ConsecutiveFailure, 3u);
  EXPECT_EQ(s.TotalSuccess, 2u);
  // Two successes and three timeouts: both kinds are counted here.
  EXPECT_EQ(s.PendingCount, 5u);
  // The first success after failures sets the average to that request's time.
  s.UpdateScore(ResultCode::Succeeded, 1000);
  EXPECT_EQ(s.TotalTimeAverage, 1000u);
  EXPECT_DOUBLE_EQ(s.Score, 0.75);
  // A success ends the run of failures but leaves the total as it was.
  EXPECT_EQ(s.TotalFailure, 3u);
  EXPECT_EQ(s.ConsecutiveFailure, 0u);
}

TEST(ScoreTest, AverageFallsTowardsFasterAnswers) {
  ChannelStatistic s = Ipv4Endpoint();
  s.UpdateScore(ResultCode::Succeeded, 3000);
  s.UpdateScore(ResultCode::Succeeded, 1000);  // n = 2: 1000 + trunc(0.5 * 2000)
  EXPECT_EQ(s.TotalTimeAverage, 2000u);
  // An equal time leaves the average alone but still counts as a success, which is why the next
  // one is weighted with n = 4.
  s.UpdateScore(ResultCode::Succeeded, 2000);  // equal: unchanged
  EXPECT_EQ(s.TotalTimeAverage, 2000u);
  s.UpdateScore(ResultCode::Succeeded, 3000);  // n = 4: 2000 + trunc(1000 / 4)
  EXPECT_EQ(s.TotalTimeAverage, 2250u);
}

TEST(ScoreTest, ErrorStatusesHalveThenZero) {
  struct Case {
    bool everSucceeded;
    std::vector<double> scores;  // after the 1st, 2nd, 3rd Not2xx in a row
  };
  // The expected scores are steps by length of the run, not half of the previous score: the first
  // failure takes 0.75 to 0.5, not to 0.375. An endpoint that has succeeded before gets one more
  // step, 0.25, before it drops to 0.
  for (const Case& c : std::vector<Case>{{false, {0.5, 0.0, 0.0}}, {true, {0.5, 0.25, 0.0}}}) {
    ChannelStatistic s = Ipv4Endpoint();
    if (c.everSucceeded) {
      // This brings the score back to the starting 0.75, so the two cases differ only in their
      // history.
      s.UpdateScore(ResultCode::Succeeded, 1000);  // score 0.75 again
    }
    for (size_t i = 0; i < c.scores.size(); ++i) {
      s.UpdateScore(ResultCode::Not2xx, 0);
      EXPECT_DOUBLE_EQ(s.Score, c.scores[i]) << "ever succeeded " << c.everSucceeded << ", failure " << i + 1;
    }
  }
}

TEST(ScoreTest, ExceptZeroesAndAbortLikeResultsChangeNothing) {
  ChannelStatistic s = Ipv4Endpoint();
  // These results say nothing about the endpoint, so neither the score nor PendingCount may move,
  // even though a time is passed.
  for (ResultCode rc : {ResultCode::Abort, ResultCode::Unavailable, ResultCode::Unknown}) {
    s.UpdateScore(rc, 100);
    EXPECT_DOUBLE_EQ(s.Score, 0.75);
    EXPECT_EQ(s.PendingCount, 0u);
  }
  s.UpdateScore(ResultCode::Except, 100);
  EXPECT_DOUBLE_EQ(s.Score, 0.0);
  EXPECT_EQ(s.ConsecutiveFailure, 1u);
}

TEST(ScoreTest, TimeoutWithoutHistoryZeroesAndHugeWeightsDoNotOverflow) {
  ChannelStatistic s = Ipv4Endpoint();
  // Without a success there is no average to multiply, so the first timeout goes straight to 0.
  s.UpdateScore(ResultCode::Timeout, 0);
  EXPECT_DOUBLE_EQ(s.Score, 0.0);
  ChannelStatistic t = Ipv4Endpoint();
  // An average of 1 ms makes the weight decide alone: the product has to reach 15000 before the
  // score is 0, so a wrapped weight would show up as a score near 1.
  t.UpdateScore(ResultCode::Succeeded, 1);
  t.ConsecutiveFailure = 0xFFFFFFF0u;  // a 32-bit product would wrap to a small, good-looking time
  t.UpdateScore(ResultCode::Timeout, 0);
  EXPECT_DOUBLE_EQ(t.Score, 0.0);
}
