#include <gtest/gtest.h>

#include "platform/engine/RectTransform.h"
#include "tests/text/LocalizationTestSupport.h"
#include "text/LocalizationComponent.h"

namespace {

using namespace engine;

class LocalizationComponentTest : public text_test::LocalizationTest {
 protected:
  void Boot(const char* language) {
    InstallContent();
    PlayerPrefs::SetString(LocalizationModel::LANGUAGE_KEY, language);
    GameTextModel::SetStartupHandOff([this] { started = true; });
    MakeModels();
    ASSERT_TRUE(RunUntil([&] { return started; }));
  }
  // A legacy text with the engine's best fit on, in a box.
  Text* LegacyText(const std::string& key, Vector2 box, LocalizationComponent** loc) {
    SceneObject* o = harness.engine().CreateUIObject("label");
    o->rectTransform()->SetSize(box);
    auto* t = o->AddComponent<Text>();
    t->resizeTextForBestFit = true;
    t->resizeTextMinSize = 10;
    t->resizeTextMaxSize = 80;
    t->fontSize = 14;
    *loc = o->AddComponent<LocalizationComponent>();
    (*loc)->m_key = key;
    return t;
  }
  bool started = false;
};

TEST_F(LocalizationComponentTest, KoreanLegacyTextIsFittedToItsBox) {
  Boot("KO");
  LocalizationComponent* loc = nullptr;
  Text* t = LegacyText("btn_ok", {200, 60}, &loc);
  harness.Frames(2);
  EXPECT_EQ(t->text, "확인");
  ASSERT_TRUE(t->font);
  EXPECT_EQ(t->font->familyName(), "WenQuanYi Micro Hei");
  EXPECT_EQ(t->fontStyle, FontStyle::Bold);  // Korean is bold in the configuration
  EXPECT_TRUE(loc->bestFit());
  EXPECT_FALSE(t->resizeTextForBestFit);  // the component fits it instead
  // The largest size whose real preferred height fits the box.
  EXPECT_LE(t->preferredHeight(), 60);
  int fitted = t->fontSize;
  t->fontSize = fitted + 1;
  EXPECT_GT(t->preferredHeight(), 60);
  t->fontSize = fitted;
  EXPECT_GT(fitted, 14);

  // A longer text that wraps is fitted again, smaller, once it changes.
  t->text = "한국어 문장이 상자에 맞게 줄어듭니다 한국어 문장이 상자에 맞게 줄어듭니다";
  harness.Frames(1);
  EXPECT_LT(t->fontSize, fitted);
  EXPECT_LE(t->preferredHeight(), 60);
  // Far too much text: the minimum size is the floor.
  t->text = std::string(2000, 'W');
  harness.Frames(1);
  EXPECT_EQ(t->fontSize, 10);
}

TEST_F(LocalizationComponentTest, EnglishKeepsTheEnginesBestFit) {
  Boot("EN_US");
  LocalizationComponent* loc = nullptr;
  Text* t = LegacyText("Btn_OK", {200, 60}, &loc);
  harness.Frames(2);
  EXPECT_EQ(t->text, "OK");
  EXPECT_EQ(t->font->familyName(), "DejaVu Sans");
  EXPECT_EQ(t->fontStyle, FontStyle::Normal);
  EXPECT_FALSE(loc->bestFit());
  EXPECT_TRUE(t->resizeTextForBestFit);
  EXPECT_EQ(t->fontSize, 14);
  EXPECT_GT(t->fontSizeUsedForBestFit(), 14);  // the engine's own fit
}

TEST_F(LocalizationComponentTest, TextMeshStylesMaterialsAndBold) {
  Boot("KO");
  auto makeMesh = [&](TMPMaterialType style, bool world) -> TextMeshText* {
    SceneObject* o = world ? harness.engine().CreateObject("sign") : harness.engine().CreateUIObject("mesh");
    TextMeshText* t = world ? static_cast<TextMeshText*>(o->AddComponent<TextMeshWorld>())
                            : static_cast<TextMeshText*>(o->AddComponent<TextMeshUI>());
    t->SetSharedMaterial(std::make_shared<MaterialRef>(MaterialRef{"own", "", ""}));
    auto* loc = o->AddComponent<LocalizationComponent>();
    loc->m_key = "BTN_OK";
    loc->m_tmpMaterialType = style;
    return t;
  };
  TextMeshText* plain = makeMesh(TMPMaterialType::Default, false);
  TextMeshText* outlined = makeMesh(TMPMaterialType::OutlineWhite, false);
  TextMeshText* world = makeMesh(TMPMaterialType::Default, true);
  harness.Frames(2);
  EXPECT_EQ(plain->text(), "확인");
  EXPECT_EQ(plain->font()->name, "MicroHei SDF");
  // Bold and tighter for the default style only; the world text gets no bold handling.
  EXPECT_TRUE(HasStyle(plain->fontStyle(), FontStyles::Bold));
  EXPECT_EQ(plain->characterSpacing(), -10);
  EXPECT_FALSE(HasStyle(outlined->fontStyle(), FontStyles::Bold));
  EXPECT_FALSE(HasStyle(world->fontStyle(), FontStyles::Bold));
  // Korean lists no materials: every element keeps its own.
  EXPECT_EQ(outlined->sharedMaterial()->name, "own");
  EXPECT_EQ(world->font()->name, "MicroHei SDF");

  LocalizationModel::Instance->ChangeLanguage(Language::EN_US);
  harness.Frames(1);
  TextMeshText* english = makeMesh(TMPMaterialType::OutlineWhite, false);
  harness.Frames(2);
  EXPECT_EQ(english->sharedMaterial()->name, "EN OutlineWhite");
  EXPECT_EQ(english->text(), "OK");
  EXPECT_EQ(outlined->text(), "확인");  // elements made before the change keep their text
}

TEST_F(LocalizationComponentTest, WithoutModelsOrTextsNothingBreaks) {
  SceneObject* o = harness.engine().CreateUIObject("lonely");
  auto* t = o->AddComponent<Text>();
  t->text = "as designed";
  auto* loc = o->AddComponent<LocalizationComponent>();
  loc->m_key = "Some_Key";
  harness.Frames(2);
  EXPECT_EQ(t->text, "Some_Key");  // no game text model: the key itself
  EXPECT_EQ(t->font, nullptr);
  SceneObject* empty = harness.engine().CreateObject("empty");
  empty->AddComponent<LocalizationComponent>()->m_key = "x";
  harness.Frames(2);
  EXPECT_TRUE(harness.errors().empty());
}

}  // namespace
