// Build configuration, the client header and the platform answers it is made of.
#include <gtest/gtest.h>

#include "boot/core/PlatformInterface.h"
#include "boot/core/ProjectConfig.h"

namespace {

// Answers gives fixed, editable platform values, so that the header and channel tests do not
// depend on the machine they run on. The fixture installs it through the factory and keeps a raw
// pointer, through which a test changes an answer before calling ProjectConfig. The final test
// builds the base interface directly and pins down what it answers without a platform behind it.
class Answers final : public Tandem::PlatformInterface {
 public:
  int channel = 60;
  std::string os = "Android", model = "SM-G991B", osVersion = "13", country = "DE", mcc = "262", mnc = "01", lang = "de";
  int GetChannel() override { return channel; }
  std::string GetOSName() override { return os; }
  std::string GetDeviceModel() override { return model; }
  std::string GetOSVersion() override { return osVersion; }
  std::string GetCountry() override { return country; }
  std::string GetMCC() override { return mcc; }
  std::string GetMNC() override { return mnc; }
  std::string GetCurrentLanguage() override { return lang; }
};

class ProjectConfigTest : public ::testing::Test {
 protected:
  // Not owned here: it points at the object that the factory handed over.
  Answers* answers = nullptr;
  void SetUp() override {
    Tandem::PlatformInterface::SetFactory([this] {
      auto a = std::make_unique<Answers>();
      answers = a.get();
      return a;
    });
    // Asks for the instance now so that the factory runs and answers is set before a test body
    // uses it.
    Tandem::PlatformInterface::Instance();
  }
  // The factory captures this fixture, so it must not stay installed after the test ends.
  void TearDown() override { Tandem::PlatformInterface::SetFactory(nullptr); }
};

TEST_F(ProjectConfigTest, ClientHeaderGoldenExample) {
  // The country code "262" and network code "01" are joined into 26201, and channel 60 is written
  // as C60.
  EXPECT_EQ(ProjectConfig::GenerateClientHeader("1.4.2"),
            "ver(1.0);game(pebble#C60#1.4.2#abroad);device(Android#SM-G991B#stock#13);system(DE#26201#de)");
  // An empty version keeps its place between the separators, giving C60##abroad, so the later
  // fields do not move.
  EXPECT_NE(ProjectConfig::GenerateClientHeader("").find("game(pebble#C60##abroad)"), std::string::npos);
}

TEST_F(ProjectConfigTest, ClientHeaderDropsControlCharactersAndKeepsSeparators) {
  // A line break in a value would split the header, so both characters are dropped and the rest is
  // joined: "EvilX-Injected: 1".
  answers->model = "Evil\r\nX-Injected: 1";
  answers->os = "A#B;C(D)";
  std::string h = ProjectConfig::GenerateClientHeader("1.0\n");
  EXPECT_EQ(h.find('\r'), std::string::npos);
  EXPECT_EQ(h.find('\n'), std::string::npos);
  EXPECT_NE(h.find("device(A#B;C(D)#EvilX-Injected: 1#stock#13)"), std::string::npos) << h;
  EXPECT_NE(h.find("#1.0#abroad"), std::string::npos) << h;
}

TEST_F(ProjectConfigTest, AbroadChannels) {
  // 59 and 62 sit just outside the two accepted channels and check both edges.
  for (auto [channel, abroad] : {std::pair{60, true}, {61, true}, {59, false}, {62, false}}) {
    answers->channel = channel;
    EXPECT_EQ(ProjectConfig::IsAbroadVersion(), abroad) << channel;
  }
}

TEST(PlatformInterfaceBaseTest, OffDeviceAnswers) {
  Tandem::PlatformInterface base;
  EXPECT_FALSE(base.IsSystemIOS());
  EXPECT_EQ(base.GetChannel(), 60);
  EXPECT_EQ(base.GetLocale(), "zh_CN");
  EXPECT_EQ(base.GetCountry(), "CN");
  EXPECT_EQ(base.GetOSName(), base.GetOSVersion());
  EXPECT_EQ(base.GetCurrentLanguage(), "zh_CN");
  // The optional holds an empty string; it is not nullopt.
  EXPECT_EQ(base.GetDeeplinkUri(), std::optional<std::string>(""));
  EXPECT_TRUE(base.GetMCC().empty());
  EXPECT_FALSE(base.IsAppInstalled("com.x"));
  std::string uuid = base.GenerateUUID();
  ASSERT_EQ(uuid.size(), 36u);
  for (size_t i = 0; i < uuid.size(); ++i) {
    // The 36 characters are 32 lower-case hex digits and four hyphens, at indexes 8, 13, 18 and
    // 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(uuid[i], '-');
    else EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[i])) && !std::isupper(static_cast<unsigned char>(uuid[i])));
  }
  EXPECT_NE(uuid, base.GenerateUUID());
  base.SetString2Clipboard("copied");
  EXPECT_EQ(base.GetStringFromClipboard(), "copied");
}

}  // namespace
