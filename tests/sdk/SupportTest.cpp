// The support desk and the local notifications over their stand-ins: credentials and languages,
// the unread-reply poll reported from other threads, the FAQ/conversation choice, the
// notification channels and schedule, bad input, and both classes called from Lua.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lua/ExportList.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/script/LuaEnv.h"
#include "platform/services/HelpDesk.h"
#include "platform/services/Notifications.h"
#include "sdk/AiHelpManager.h"
#include "sdk/NotificationManager.h"
#include "tests/support/engine/EngineHarness.h"

namespace {

using Tandem::AiHelpManager;
using Tandem::NotificationManager;
using services::HelpDesk;
using services::Notifications;

class SupportTest : public ::testing::Test {
 protected:
  gorse::test::EngineHarness harness;
  void SetUp() override {
    HelpDesk::Instance().Reset();
    Notifications::Instance().Reset();
    AiHelpManager::Instance().Reset();
    // With no language hook Init registers English, as the leading "en" in the script test shows.
    AiHelpManager::CurrentLanguage = nullptr;
  }
  void TearDown() override {
    AiHelpManager::Instance().Reset();
    AiHelpManager::CurrentLanguage = nullptr;
    // The schedule test replaces this static clock with a fixed time; left in place, it would
    // freeze time for the tests that follow.
    NotificationManager::Now = [] { return services::NotificationClock::now(); };
  }
  std::vector<std::string> warnings() const { return harness.texts(engine::LogLevel::Warning); }
};

TEST_F(SupportTest, HelpDeskLanguageCodes) {
  // No single rule turns an enum name into a code: the two Chinese entries keep their region,
  // while EN_US is cut to "en".
  const std::pair<Language, const char*> table[] = {
      {Language::ZH_CN, "zh_CN"}, {Language::ZH_TW, "zh_TW"}, {Language::EN_US, "en"}, {Language::ES, "es"},
      {Language::FR, "fr"},       {Language::DE, "de"},       {Language::RU, "ru"},    {Language::KO, "ko"},
      {Language::JA, "ja"},       {Language::PT, "pt"},       {Language::IT, "it"},
  };
  for (auto [language, code] : table) EXPECT_EQ(AiHelpManager::LangConvert(language), code);
}

TEST_F(SupportTest, InitPassesTheCredentialsAndLanguageAndTheDeskReportsFromItsOwnThread) {
  auto& m = AiHelpManager::Instance();
  AiHelpManager::CurrentLanguage = [] { return Language::JA; };
  m.Init();
  auto s = HelpDesk::Instance().state();
  EXPECT_EQ(s.appKey, AiHelpManager::AiHelpAppKey);
  EXPECT_EQ(s.domain, AiHelpManager::AiHelpDomain);
  EXPECT_EQ(s.appId, AiHelpManager::AiHelpAppId);
  EXPECT_EQ(s.language, "ja");
  // Init only starts the set-up. The flag turns true when the desk reports completion, which the
  // thread below does.
  EXPECT_FALSE(m.isInited);
  std::thread sdk([] { EXPECT_TRUE(HelpDesk::Instance().CompleteInitialization()); });
  // The join also orders the memory accesses, so reading isInited afterwards does not race with
  // the thread that set it.
  sdk.join();
  EXPECT_TRUE(m.isInited);
  EXPECT_TRUE(harness.Logged("AIHelp init success"));
  // The app key must not show up in any log line, whatever its level.
  for (const auto& line : harness.lines()) EXPECT_EQ(line.text.find(AiHelpManager::AiHelpAppKey), std::string::npos) << line.text;

  m.UpdateLang(Language::ZH_TW);
  m.UpdateLang(Language::EN_US);
  // The desk keeps a history: "ja" comes from Init through the hook, and each UpdateLang appends
  // one more code.
  EXPECT_EQ(HelpDesk::Instance().state().languages, (std::vector<std::string>{"ja", "zh_TW", "en"}));
}

TEST_F(SupportTest, UnreadCountsFromOtherThreadsReachScriptsOnTheMainThreadAndChooseTheView) {
  auto& m = AiHelpManager::Instance();
  m.Init();
  m.UpdateUserInfo("42", "Ann", "vip,whale", R"({"server":"s1"})");
  // The second call replaces the tags instead of merging them, so "vip,whale" becomes "vip".
  m.UpdateUserInfo("42", "Ann", "vip", "{}");  // each call starts the poll again
  auto s = HelpDesk::Instance().state();
  EXPECT_EQ(s.user.userId, "42");
  EXPECT_EQ(s.user.userTags, "vip");
  EXPECT_EQ(s.pollStarts, 2);

  const std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<int> raisedOnSdkThreads{0};
  // This event is raised directly on the reporting thread, so its handler can run on four threads
  // at once and needs the atomic. The script event below arrives on the main thread during frames,
  // so its plain vector needs no lock.
  int token = m.OnMessageCountArrived.Add([&](std::shared_ptr<Tandem::HelpMessageEventArgs>) {
    if (std::this_thread::get_id() != mainThread) ++raisedOnSdkThreads;
  });
  std::vector<int32_t> seenByScripts;
  m.ScriptMessageCountArrived.Add([&](std::shared_ptr<Tandem::HelpMessageEventArgs> a) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    seenByScripts.push_back(a->Count);
  });
  // Four poll threads at once, while the main thread runs frames.
  std::vector<std::thread> polls;
  for (int t = 0; t < 4; ++t)
    polls.emplace_back([] {
      for (int i = 0; i < 10; ++i) HelpDesk::Instance().ReportUnreadCount(3);
    });
  for (int f = 0; f < 5; ++f) harness.Frames(1);
  for (auto& p : polls) p.join();
  // Picks up reports that came in after the last of the five frames; after the join no more can
  // follow.
  harness.Frames(1);
  // The handler refers to this test's locals, so it is taken off as soon as the count is complete.
  m.OnMessageCountArrived.Remove(token);
  // 4 threads with 10 reports each give 40, and no two equal reports are merged. messageCount
  // holds the latest value, 3, not a sum.
  EXPECT_EQ(raisedOnSdkThreads, 40);
  EXPECT_EQ(seenByScripts.size(), 40u);
  EXPECT_EQ(m.messageCount, 3);
  EXPECT_TRUE(harness.Logged("AIHelp Message Count Arrived : 3"));

  m.ShowFAQ();  // 3 unread: straight to an agent, and the count is spent
  m.ShowFAQ();
  // A reported zero leads to the same view as a count already spent by ShowFAQ.
  HelpDesk::Instance().ReportUnreadCount(0);
  m.ShowFAQ();
  auto shown = HelpDesk::Instance().state().shown;
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].view, services::HelpDeskView::Conversation);
  EXPECT_TRUE(shown[0].humanSupport);
  EXPECT_EQ(shown[0].welcome, AiHelpManager::kWelcome);
  EXPECT_EQ(shown[1].view, services::HelpDeskView::AllFaqSections);
  EXPECT_TRUE(shown[1].conversationEntryAlwaysShown);
  EXPECT_EQ(shown[2].view, services::HelpDeskView::AllFaqSections);
  EXPECT_EQ(m.messageCount, 0);
}

TEST_F(SupportTest, HelpDeskErrorsReachTheCaller) {
  auto& m = AiHelpManager::Instance();
  EXPECT_THROW(m.UpdateUserInfo("1", "a", "", ""), services::HelpDeskError);  // before Init
  // FailNext affects one call only, so the second Init below fails for a different reason: its
  // key.
  HelpDesk::Instance().FailNext("Initialize", "desk unreachable");
  EXPECT_THROW(m.Init(), services::HelpDeskError);
  // The key is a static shared with the other tests, so it has to be put back before going on.
  const std::string saved = AiHelpManager::AiHelpAppKey;
  AiHelpManager::AiHelpAppKey = "gorse_NOT-HEX";
  EXPECT_THROW(m.Init(), services::HelpDeskError);
  AiHelpManager::AiHelpAppKey = saved;
  // Succeeds after two failed attempts: a failed Init does not block a later one.
  m.Init();
  EXPECT_FALSE(HelpDesk::Instance().ReportUnreadCount(1));  // no poll runs before UpdateUserInfo
}

TEST_F(SupportTest, NotificationChannelsAndTheSchedule) {
  // A fixed time lets the delivery times below be compared exactly.
  const auto now = services::NotificationClock::time_point(std::chrono::seconds(1'800'000'000));
  NotificationManager::Now = [now] { return now; };
  NotificationManager* n = NotificationManager::Instance();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->sceneObject()->name(), "NotificationManager");
  // The object sits in the survivor scene, so it is not tied to the scene that was current when it
  // was made.
  EXPECT_TRUE(harness.engine().scenes().IsSurvivorScene(n->sceneObject()->scene()));
  EXPECT_EQ(NotificationManager::Instance(), n);

  // Making the manager object has already registered the channels; nothing has been scheduled yet.
  auto channels = Notifications::Instance().channels();
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].id, "Gorse");
  EXPECT_EQ(channels[0].name, "Default");
  EXPECT_EQ(channels[0].description, "Generic notifications");
  EXPECT_EQ(channels[1].id, "fcm_push");
  EXPECT_EQ(channels[1].name, "News");
  EXPECT_EQ(channels[1].description, "News and promotions notifications");
  for (const auto& c : channels) {
    EXPECT_EQ(c.style, services::NotificationStyle::Popup);
    EXPECT_TRUE(c.showsBadge);
    EXPECT_FALSE(c.enableLights);
    EXPECT_TRUE(c.enableVibration);
    EXPECT_EQ(c.importance, services::ChannelImportance::Default);
    EXPECT_EQ(c.lockScreenVisibility, services::LockScreenVisibility::Public);
    EXPECT_TRUE(c.vibrationPattern.empty());
  }

  n->ScheduleNotifi("Energy full", "Come back and play", 3600);
  // A delay of 0 is allowed and means delivery at the current time.
  n->ScheduleNotifi("Now", "At once", 0);
  auto scheduled = Notifications::Instance().scheduled();
  ASSERT_EQ(scheduled.size(), 2u);
  // The list is ordered by delivery time, not by call: "Now" was scheduled second but is due an
  // hour before "Energy full".
  EXPECT_EQ(scheduled[0].title, "Now");
  EXPECT_EQ(*scheduled[0].deliveryTime, now);
  EXPECT_EQ(scheduled[1].title, "Energy full");
  EXPECT_EQ(scheduled[1].body, "Come back and play");
  EXPECT_EQ(*scheduled[1].deliveryTime, now + std::chrono::hours(1));
  EXPECT_EQ(scheduled[1].largeIcon, "notification");
  EXPECT_EQ(scheduled[1].smallIcon, "small");
  EXPECT_FALSE(scheduled[1].shouldAutoCancel);
  EXPECT_EQ(scheduled[1].channelId, "");  // no channel of its own
  EXPECT_TRUE(harness.Logged("[NotificationManager]CS ScheduleNotifi "));
  EXPECT_TRUE(harness.Logged("[NotificationManager]CS ScheduleNotification Completed."));

  // Only "Now" is due at this time, so one entry moves from scheduled to displayed. That leaves
  // one in each list, and CancelAllNotifi has to empty both.
  EXPECT_EQ(Notifications::Instance().DeliverDue(now), 1u);
  auto shown = Notifications::Instance().displayed();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].channelId, "Gorse");  // the first channel delivers it
  n->CancelAllNotifi();
  EXPECT_TRUE(Notifications::Instance().scheduled().empty());
  EXPECT_TRUE(Notifications::Instance().displayed().empty());

  // A second object after the first was destroyed registers nothing twice.
  harness.engine().Destroy(n->sceneObject());
  // Carries out the pending destroy at once, without running a frame, so that Instance() below has
  // to make a new object.
  harness.engine().FlushDestroyed();
  ASSERT_NE(NotificationManager::Instance(), nullptr);
  EXPECT_EQ(Notifications::Instance().initializeCalls(), 1);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(SupportTest, BadNotificationsAndSchedulerErrorsAreWarningsWithNothingScheduled) {
  NotificationManager* n = NotificationManager::Instance();
  struct Case {
    const char* name;
    std::string title;
    double seconds;
    const char* fail;  // a scheduler call made to fail, or nullptr
    const char* warning;
  };
  // The delay must lie within a range starting at 0. NaN has its own row because every ordered
  // comparison with it is false, so a check like "seconds < 0 || seconds > max" would let it
  // through. 1e12 seconds is roughly 31,700 years.
  const Case cases[] = {
      {"no title", "", 10, nullptr, "no title"},
      {"negative delay", "t", -1, nullptr, "outside 0.."},
      {"not a number", "t", std::nan(""), nullptr, "outside 0.."},
      {"centuries away", "t", 1e12, nullptr, "outside 0.."},
      {"scheduler refuses", "t", 10, "Schedule", "disk quota"},
      {"no notification to fill", "t", 10, "CreateNotification", "disk quota"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log per case makes the count of one warning belong to this case alone.
    harness.ClearLog();
    if (c.fail) Notifications::Instance().FailNext(c.fail, "disk quota");
    n->ScheduleNotifi(c.title, "body", c.seconds);
    EXPECT_TRUE(Notifications::Instance().scheduled().empty());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("ScheduleNotifi failed"), std::string::npos) << warnings()[0];
    EXPECT_NE(warnings()[0].find(c.warning), std::string::npos) << warnings()[0];
  }
  harness.ClearLog();
  n->ScheduleNotifi("kept", "body", 5);
  Notifications::Instance().FailNext("CancelAllNotifications", "service gone");
  n->CancelAllNotifi();
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_NE(warnings()[0].find("CancelAllNotifi failed: service gone"), std::string::npos);
  // A failed cancel leaves the entry where it was; the caller learns of it only through the
  // warning.
  EXPECT_EQ(Notifications::Instance().scheduled().size(), 1u);
  // The scheduler's own bound: no more than the phone keeps.
  for (size_t i = 1; i < Notifications::kMaxScheduled; ++i) n->ScheduleNotifi("t", "b", 1);
  harness.ClearLog();
  n->ScheduleNotifi("one too many", "b", 1);
  EXPECT_EQ(Notifications::Instance().scheduled().size(), Notifications::kMaxScheduled);
  EXPECT_EQ(warnings().size(), 1u);
}

// Adds a Lua environment on top of the support fixture. It is made after the base reset and
// dropped before the base TearDown, so script handlers are gone before the managers are reset.
class SupportScriptTest : public SupportTest {
 protected:
  std::unique_ptr<script::LuaEnv> env;
  void SetUp() override {
    SupportTest::SetUp();
    env = std::make_unique<script::LuaEnv>();
    ASSERT_TRUE(env->Install(lua::ExportList()));
  }
  void TearDown() override {
    env.reset();
    SupportTest::TearDown();
  }
  void Run(const std::string& code) { ASSERT_EQ(env->DoString(code, "test"), script::CallStatus::Ok) << code; }
  // Accepts any Lua expression, such as #counts, and returns its tostring text by way of the
  // global __t.
  std::string Global(const std::string& name) {
    env->DoString("__t = tostring(" + name + ")", "read");
    return env->Globals().Get<std::string>("__t").value_or("<none>");
  }
};

TEST_F(SupportScriptTest, ScriptsUseBothClassesAsAGameDoes) {
  AiHelpManager::Instance().Init();
  // UpdateLang takes an enum name or its number: "KO" gives "ko" and 1 gives "zh_TW". An unknown
  // name such as "XX" raises a Lua error, so pcall returns false and no language is added.
  Run(R"(
    local help = Tandem.AiHelpManager.Instance
    counts = {}
    help:OnMessageCountArrived("+", function(args) counts[#counts + 1] = args.Count end)
    help:UpdateUserInfo("7", "Bo", "new", "{}")
    help:UpdateLang("KO")
    help:UpdateLang(1)
    badLang = pcall(help.UpdateLang, help, "XX")
    help.isInited = true
    inited = help.isInited
    local notes = Tandem.NotificationManager.Instance
    notes:ScheduleNotifi("Chest ready", "Open it", 60)
    called = false
    notes:RequestAuthorization(function() called = true end)
  )");
  std::thread sdk([] { HelpDesk::Instance().ReportUnreadCount(5); });
  sdk.join();
  // The report came from another thread, so the script handler sees it only once frames run on the
  // main thread.
  harness.Frames(3);
  EXPECT_EQ(Global("#counts"), "1");
  EXPECT_EQ(Global("counts[1]"), "5");
  EXPECT_EQ(Global("badLang"), "false");
  EXPECT_EQ(Global("inited"), "true");
  // RequestAuthorization accepts the callback, but it has not been run even after three frames.
  EXPECT_EQ(Global("called"), "false");
  EXPECT_EQ(HelpDesk::Instance().state().languages, (std::vector<std::string>{"en", "ko", "zh_TW"}));
  EXPECT_EQ(HelpDesk::Instance().state().user.userName, "Bo");
  ASSERT_EQ(Notifications::Instance().scheduled().size(), 1u);
  EXPECT_EQ(Notifications::Instance().scheduled()[0].title, "Chest ready");
  Run(R"(
    Tandem.AiHelpManager.Instance:ShowFAQ()
    Tandem.NotificationManager.Instance:CancelAllNotifi()
  )");
  EXPECT_TRUE(Notifications::Instance().scheduled().empty());
  // The unread count of 5 is still unspent at this point, so ShowFAQ opens the conversation and
  // not the FAQ list.
  EXPECT_EQ(HelpDesk::Instance().state().shown.back().view, services::HelpDeskView::Conversation);
}

}  // namespace
