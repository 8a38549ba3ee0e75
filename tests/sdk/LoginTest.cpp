// Sign-in outcomes as scripts receive them (every row: success, error, cancel, empty, null, the
// profile's variants, cached status, logout), the account-login refusal, a faulty SDK's repeated
// callback, and the log with its breadcrumbs free of tokens and whole e-mail addresses.
#include <gtest/gtest.h>

#include "boot/core/FirebaseManager.h"
#include "content/AddressableLoader.h"
#include "platform/android/PluginStandIns.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/services/SocialLogin.h"
#include "sdk/FacebookManager.h"
#include "sdk/LoginClient.h"
#include "tests/sdk/SdkHostSupport.h"

namespace {

using sdk_test::SdkHost;
using Tandem::FacebookManager;

// Profile reply as the SDK delivers it. The picture is a nested object, and the record's Picture
// is expected to hold that object's JSON text, not the bare address inside it.
const std::string kProfile = R"({"name":"Alice","email":"alice.smith@example.org","picture":{"data":{"url":"https://127.0.0.1/a.png"}},"id":"77"})";

// One scripted sign-in and the record expected from it. An absent optional stands for null in the
// record, which is distinct from an empty text.
struct Row {
  const char* name;
  std::string login;  // one entry of "login"
  bool result;
  std::optional<std::string> log;
  std::optional<std::string> rawResult;
  std::optional<std::string> userName;  // Name of the record
  std::optional<std::string> picture;
  std::string savedName;                // "facebook_name" afterwards
};

// Quotes a present value, so null and an empty text compare as different ("null" against "''") and
// a failed check prints readably.
std::string Opt(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "null"; }

// Sign-in and profile are two steps with separate outcomes. Once the sign-in succeeded, a profile
// error, cancel or empty reply still gives Result true, with "{}" as raw text and an empty name. A
// null profile reply is the exception: the result is false and the saved name stays.
TEST(LoginTest, EveryOutcomeRow) {
  const std::vector<Row> rows = {
      {"success", R"({"outcome":"success","userId":"77","token":"TOK","profile":{"raw":)" + kProfile + "}}", true,
       "Profile Success Response='" + kProfile + "'", kProfile, "Alice", R"({"data":{"url":"https://127.0.0.1/a.png"}})", "Alice"},
      {"error", R"({"outcome":"error","error":"network down"})", false,
       "Login Error - Check log for details\nError Response:\nnetwork down", "", std::nullopt, std::nullopt, "before"},
      {"cancel", R"({"outcome":"cancelled","raw":"{\"cancelled\":true}"})", false, "Login Cancelled - Check log for details",
       R"({"cancelled":true})", std::nullopt, std::nullopt, "before"},
      {"empty", R"({"outcome":"empty"})", false, "Login Empty Response", "", std::nullopt, std::nullopt, "before"},
      {"null", R"({"outcome":"null"})", false, "Login Null Response", std::nullopt, std::nullopt, std::nullopt, "before"},
      {"profile without picture", R"({"outcome":"success","profile":{"raw":{"name":"Bo"}}})", true,
       R"(Profile Success Response='{"name":"Bo"}')", R"({"name":"Bo"})", "Bo", "", "Bo"},
      {"profile not JSON", R"({"outcome":"success","profile":{"raw":"<html>oops</html>"}})", true,
       "Profile Success Response='<html>oops</html>'", "<html>oops</html>", "", "", ""},
      {"profile error", R"({"outcome":"success","profile":{"outcome":"error","error":"graph down"}})", true,
       "Profile Error - Check log for details\nError Response:\ngraph down", "{}", "", "", ""},
      {"profile cancelled", R"({"outcome":"success","profile":{"outcome":"cancelled"}})", true,
       "Profile Cancelled - Check log for details", "{}", "", "", ""},
      {"profile empty", R"({"outcome":"success","profile":{"outcome":"empty"}})", true, "Profile Empty Response", "{}", "",
       "", ""},
      {"profile null", R"({"outcome":"success","profile":{"outcome":"null"}})", false, "Profile Null Response", std::nullopt,
       std::nullopt, std::nullopt, "before"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own host, so sign-in state and received records start afresh.
    SdkHost sdk(R"({"login":[)" + row.login + "]}");
    // A known old name separates the two cases: failed sign-ins must leave "before" in place,
    // while a successful one without a usable name must overwrite it with an empty text.
    engine::PlayerPrefs::SetString("facebook_name", "before");
    FacebookManager::Instance().Login(true);
    ASSERT_TRUE(sdk.Until([&] { return !sdk.got.logins.empty(); }));
    // Runs on after the first record, so that a second one would be caught by the count below.
    sdk.Frames(5);
    ASSERT_EQ(sdk.got.logins.size(), 1u);
    const auto& r = *sdk.got.logins[0];
    EXPECT_EQ(r.Result, row.result);
    EXPECT_EQ(Opt(r.Log), Opt(row.log));
    EXPECT_EQ(Opt(r.RawResult), Opt(row.rawResult));
    EXPECT_EQ(Opt(r.Name), Opt(row.userName));
    EXPECT_EQ(Opt(r.Picture), Opt(row.picture));
    EXPECT_EQ(engine::PlayerPrefs::GetString("facebook_name"), row.savedName);
    // Several success rows script neither user id nor token, so only their presence is checked,
    // not their values.
    if (row.result) {
      EXPECT_TRUE(r.UserId && !r.UserId->empty());
      EXPECT_TRUE(r.AccessToken && !r.AccessToken->empty());
    }
    auto asked = services::SocialLogin::Instance().permissionsAsked();
    // One permission request per row, whatever the outcome: a failed sign-in or profile step is
    // not retried.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::vector<std::string>{"public_profile", "email"}));
    EXPECT_TRUE(sdk.host().errors().empty());
  }
}

// The steps build on each other: a real sign-in, an answer from the cached status, a forced new
// sign-in, then a logout. The received records are therefore counted up from 1 to 3.
TEST(LoginTest, CachedStatusThenLogout) {
  SdkHost sdk(R"({"login":[{"outcome":"success","userId":"9","token":"T9","profile":{"raw":)" + kProfile + "}}]}");
  auto& fb = FacebookManager::Instance();
  EXPECT_FALSE(fb.isLogined());
  fb.Login(false);  // not signed in: a real sign-in
  ASSERT_TRUE(sdk.Until([&] { return sdk.got.logins.size() == 1; }));
  EXPECT_TRUE(fb.isLogined());
  fb.Login(false);  // signed in: at once, from the saved profile, no new request
  sdk.Frames(1);
  ASSERT_EQ(sdk.got.logins.size(), 2u);
  const auto& c = *sdk.got.logins[1];
  EXPECT_TRUE(c.Result);
  EXPECT_EQ(*c.Log, "Login cached status");
  EXPECT_EQ(*c.UserId, "9");
  EXPECT_EQ(*c.AccessToken, "T9");
  EXPECT_EQ(*c.Name, "Alice");
  EXPECT_EQ(*c.Email, "alice.smith@example.org");
  // No SDK reply stands behind a cached record, so its raw text is null, unlike the empty text of
  // a sign-in error.
  EXPECT_FALSE(c.RawResult);
  // Two records but one profile query: the second record's name and e-mail came from what the
  // first sign-in saved.
  EXPECT_EQ(services::SocialLogin::Instance().graphQueries().size(), 1u);
  EXPECT_EQ(services::SocialLogin::Instance().graphQueries()[0], "/me?fields=name,email,picture");
  fb.Login(true);  // always a new sign-in (the default outcome)
  ASSERT_TRUE(sdk.Until([&] { return sdk.got.logins.size() == 3; }));
  // Counts the first and the forced sign-in; the cached answer in between asked for nothing.
  EXPECT_EQ(services::SocialLogin::Instance().permissionsAsked().size(), 2u);
  // Logout must also clear the saved profile, or the previous user's name, e-mail and picture
  // would remain readable.
  fb.Logout();
  EXPECT_FALSE(fb.isLogined());
  EXPECT_EQ(fb.GetSavedName(), "");
  EXPECT_EQ(fb.GetSavedEmail(), "");
  EXPECT_EQ(fb.GetSavedPicture(), "");
}

// The account login answers with a failure record and takes two routes: directly to listeners of
// the client, and through the queue to scripts.
TEST(LoginTest, AccountLoginIsRefusedOnTheNextFrame) {
  SdkHost sdk("{}");
  int direct = 0;
  // Listens on the client itself, so the count rises during Login, while the records in sdk.got
  // wait for a frame.
  Tandem::LoginClient::Instance().OnLogin.Add([&](Tandem::LoginClient*, std::shared_ptr<Tandem::LoginEventArgs>) { ++direct; });
  Tandem::LoginClient::Instance().Login("anything");
  EXPECT_EQ(direct, 1);                  // raised inside Login, on this thread
  EXPECT_TRUE(sdk.got.logins.empty());  // scripts see it at the drain
  sdk.Frames(1);
  ASSERT_EQ(sdk.got.logins.size(), 1u);
  EXPECT_FALSE(sdk.got.logins[0]->Result);
  EXPECT_EQ(*sdk.got.logins[0]->UserId, "");
  EXPECT_EQ(*sdk.got.logins[0]->Log, "Not Support.");
  Tandem::LoginClient::Instance().Logout();
}

// The social sign-in and the account login feed the same queue, so scripts must see their records
// in the order they were queued. Answering on the main thread with no delay makes that order
// repeatable.
TEST(LoginTest, BothSourcesInOneFrameArriveInQueueOrder) {
  SdkHost sdk(R"({"login":[{"outcome":"cancelled","after":0,"thread":"main"}]})");
  FacebookManager::Instance().Login(true);
  sdk.Frames(1);  // the SDK answers at this frame's end: queued before the refusal below
  Tandem::LoginClient::Instance().Login("x");
  // Nothing has arrived yet: the SDK's answer came after the first frame's drain and the refusal
  // was queued just now, so both go out in the next frame.
  EXPECT_TRUE(sdk.got.logins.empty());
  sdk.Frames(1);
  ASSERT_EQ(sdk.got.logins.size(), 2u);
  EXPECT_EQ(*sdk.got.logins[0]->Log, "Login Cancelled - Check log for details");
  EXPECT_EQ(*sdk.got.logins[1]->Log, "Not Support.");
}

// The scripted SDK answers one request twice. The second answer must be reported in the log and
// dropped; the extra frames give it time to show up as a second record.
TEST(LoginTest, ARepeatedSdkCallbackRaisesOneRecord) {
  SdkHost sdk(R"({"login":[{"outcome":"error","duplicate":true}]})");
  FacebookManager::Instance().Login(true);
  ASSERT_TRUE(sdk.Until([&] { return !sdk.got.logins.empty(); }));
  sdk.Frames(5);
  EXPECT_EQ(sdk.got.logins.size(), 1u);
  EXPECT_TRUE(sdk.host().Logged("the SDK answered the sign-in twice"));
}

// Scripts need the full values, while the log must stay readable. A token of 200000 characters and
// a name of 100000 arrive uncut, yet each log line stays below 2000.
TEST(LoginTest, HugeFieldsAreDeliveredWholeAndLoggedClipped) {
  std::string token(200000, 'T');
  std::string name(100000, 'n');
  SdkHost sdk(R"({"login":[{"outcome":"success","token":")" + token + R"(","profile":{"raw":{"name":")" + name + R"("}}}]})");
  FacebookManager::Instance().Login(true);
  ASSERT_TRUE(sdk.Until([&] { return !sdk.got.logins.empty(); }));
  EXPECT_EQ(*sdk.got.logins[0]->AccessToken, token);
  EXPECT_EQ(sdk.got.logins[0]->Name->size(), name.size());
  for (const auto& line : sdk.host().texts()) EXPECT_LT(line.size(), 2000u);
}

// Covers the paths that handle the token and the e-mail: a successful sign-in, a cached answer and
// a failed sign-in. Two scripted entries are enough for three records, because the cached answer
// uses none.
TEST(LoginTest, LogsAndBreadcrumbsHoldNoTokenNorWholeEmail) {
  const std::string token = "EAAGsecret0token0do0not0log";
  const std::string email = "alice.smith@example.org";
  SdkHost sdk(R"({"login":[{"outcome":"success","token":")" + token + R"(","profile":{"raw":)" + kProfile +
                  R"(}},{"outcome":"error","error":"bad"}]})",
              /*android=*/true);
  Tandem::FirebaseManager::Instance();  // made here, before SDK threads log into it
  AddressableLoader::EnableLogging();  // every log line becomes a crash-log breadcrumb
  auto& fb = FacebookManager::Instance();
  fb.Login(true);
  // The first sign-in must finish before the next call, or there would be no cached status to
  // answer from.
  ASSERT_TRUE(sdk.Until([&] { return sdk.got.logins.size() == 1; }));
  fb.Login(false);
  // Forces a new sign-in, which takes the second scripted entry, the error.
  fb.Login(true);
  ASSERT_TRUE(sdk.Until([&] { return sdk.got.logins.size() == 3; }));
  // Stops the mirroring first, so that the checks below add no breadcrumbs of their own.
  AddressableLoader::DisableLogging();
  // The records for scripts keep what the SDK said.
  EXPECT_EQ(*sdk.got.logins[0]->AccessToken, token);
  // The e-mail is still whole in the raw text for scripts: masking applies to the log, not to the
  // data.
  EXPECT_NE(sdk.got.logins[0]->RawResult->find(email), std::string::npos);
  int breadcrumbs = 0;
  for (const auto& e : android::PluginStandIns::Instance().Journal()) {
    // The journal also holds other plugin calls; only the crash-log ones are breadcrumbs.
    if (e.method != "crashlyticsLog") continue;
    ++breadcrumbs;
    for (const auto& arg : e.args) {
      EXPECT_EQ(arg.find(token), std::string::npos) << arg;
      EXPECT_EQ(arg.find(email), std::string::npos) << arg;
    }
  }
  // Without this count the loop above would pass even if no breadcrumb had been written.
  EXPECT_GT(breadcrumbs, 5);
  bool masked = false;
  for (const auto& line : sdk.host().texts()) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(email), std::string::npos) << line;
    // Looks for the one line that reports the saved e-mail with only its first letter and domain
    // left. Finding it shows that the address was logged in masked form, not merely left out.
    masked |= line == "facebook save email a***@example.org";
  }
  EXPECT_TRUE(masked);
}

}  // namespace
