// Request and channel records as JSON: member order, numbers, and escaping of hostile texts.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "netlib/ChannelStatistic.h"
#include "netlib/RecordJson.h"
#include "netlib/RecordQueue.h"

using namespace NetLib;

// Result is written from rcode and Error from the free text; they merely agree here. processTime
// is left unset to show that it is still written, as 0.
TEST(RecordJsonTest, RequestRecordKeepsMemberOrderAndPlainTextUnchanged) {
  RequestRecordFields f;
  f.key = "http://api.example:80/";
  f.url = "http://10.0.0.1/a?b=1";
  f.host = "api.example";
  f.error = "Timeout";
  f.rcode = ResultCode::Timeout;
  f.messageId = 42;
  f.uploadBytes = 3;
  f.downloadBytes = 1200;
  f.responseTime = 8000;
  EXPECT_EQ(RequestRecordJson(f),
            R"({"Key":"http://api.example:80/","Url":"http://10.0.0.1/a?b=1","Host":"api.example","Result":"Timeout",)"
            R"("Error":"Timeout","MessageId":42,"UploadBytes":3,"DownloadBytes":1200,"ResponseTime":8000,"ProcessTime":0})");
}

TEST(RecordJsonTest, HostileTextsAreEscapedAndParseBack) {
  // The explicit length 5 keeps the NUL and the x after it; built from the bare literal, the
  // string would end at "nul".
  const std::vector<std::string> texts = {"say \"hi\"", "back\\slash", std::string("nul\0x", 5), "line\r\nbreak\t",
                                          "\x01\x1f\x7f", "caf\xc3\xa9 \xe4\xb8\xad"};
  for (const std::string& t : texts) {
    RequestRecordFields f;
    f.error = t;
    f.url = t;
    const std::string json = RequestRecordJson(f);
    rapidjson::Document d;
    d.Parse(json.c_str(), json.size());
    ASSERT_FALSE(d.HasParseError()) << json;
    // The parsed length is used for the same reason: reading the value as a C string would stop at
    // the embedded NUL and hide a loss.
    EXPECT_EQ(std::string(d["Error"].GetString(), d["Error"].GetStringLength()), t);
    EXPECT_EQ(std::string(d["Url"].GetString(), d["Url"].GetStringLength()), t);
  }
}

TEST(RecordJsonTest, ChannelRecordWritesCountsAsTextAndScoreInGeneralForm) {
  ChannelStatistic s(*Uri::Parse("https://10.0.0.2:8443/"));
  // Two successes around one failure give the counts 3, 2 and 1. The last success follows a
  // failure, so the average starts again at 2000 ms, which scores 0.625.
  s.UpdateScore(ResultCode::Succeeded, 2000);
  s.UpdateScore(ResultCode::Not2xx, 0);
  s.UpdateScore(ResultCode::Succeeded, 2000);
  // The counts and the score are quoted texts, while ProcessTime is a bare number. A reader of
  // these records depends on that difference.
  EXPECT_EQ(ChannelRecordJson(s), R"({"Key":"https://10.0.0.2:8443/","Count":"3","TotalSuccess":"2","TotalFailure":"1",)"
                                  R"("Score":"0.625","ProcessTime":2000})");
  // Whole values lose the decimal point and fractions carry no trailing zeros.
  EXPECT_EQ(GeneralNumber(1.0), "1");
  EXPECT_EQ(GeneralNumber(0.0), "0");
  EXPECT_EQ(GeneralNumber(0.1875), "0.1875");
}

TEST(RecordJsonTest, QueueDropsOldestPastItsCapAndCounts) {
  RecordQueue q(3);
  // With a cap of 3, pushing 3 drops 0 and pushing 4 drops 1, which leaves 2, 3, 4 in order.
  // TakeAll also empties the queue, as the second call shows.
  for (int i = 0; i < 5; ++i) q.Push(std::to_string(i));
  EXPECT_EQ(q.Dropped(), 2u);
  EXPECT_EQ(q.TakeAll(), (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_TRUE(q.TakeAll().empty());
}
