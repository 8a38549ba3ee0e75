/*
 * Start picks one of three possible text elements, gives it its text and language look, and
 * decides once whether Update should fit its size. The language model is read only in Start, so a
 * later language change or a font that arrives late does not reach an element already started.
 * Update then refits only when the legacy text's string differs from the one it last fitted.
 */
#include "text/LocalizationComponent.h"

#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "text/GameTextModel.h"
#include "text/LocalizationModel.h"

void LocalizationComponent::Start() {
  engine::SceneObject* o = sceneObject();
  if (!m_text && !m_textMeshPro && !m_textMeshPro3D && o) {
    m_text = o->GetComponent<engine::Text>();
    m_textMeshPro = o->GetComponent<engine::TextMeshUI>();
    m_textMeshPro3D = o->GetComponent<engine::TextMeshWorld>();
  }
  // One element is served, in the order legacy, UI, world; the pointers after the chosen one stay
  // null.
  engine::Text* legacy = m_text.get();
  engine::TextMeshUI* ui = legacy ? nullptr : m_textMeshPro.get();
  engine::TextMeshWorld* world = legacy || ui ? nullptr : m_textMeshPro3D.get();

  if (!m_key.empty()) {
    GameTextModel* texts = GameTextModel::Instance.get();
    std::string shown = texts ? texts->GetText(m_key, m_params) : m_key;
    if (legacy) legacy->text = std::move(shown);
    else if (ui) ui->SetText(shown);
    else if (world) world->SetText(shown);
  }

  LocalizationModel* model = LocalizationModel::Instance.get();
  if (m_localizeFont && model) {
    if (legacy) {
      if (model->font()) legacy->font = model->font();
      if (model->bold()) legacy->fontStyle = engine::FontStyle::Bold;
    } else if (ui || world) {
      engine::TextMeshText* t = ui ? static_cast<engine::TextMeshText*>(ui) : world;
      if (model->meshProFont()) t->SetFont(model->meshProFont());
      // A style the language lacks keeps the element's own material.
      if (auto material = model->GetTMPMaterial(m_tmpMaterialType)) t->SetSharedMaterial(std::move(material));
      if (ui && model->bold() && m_tmpMaterialType == TMPMaterialType::Default) {
        t->SetFontStyle(engine::FontStyles::Bold);
        t->SetCharacterSpacing(-10);
      }
    }
  }
  m_bBestFit = legacy && legacy->resizeTextForBestFit && model && model->IsLanguageCJK();
}

void LocalizationComponent::Update() {
  if (!m_bBestFit || m_useKilnBestFit) return;
  engine::Text* legacy = m_text.get();
  if (!legacy || legacy->text == m_strText) return;
  // Remembered before fitting, so an unchanged string is not measured again every frame.
  m_strText = legacy->text;
  BestFit();
}

void LocalizationComponent::BestFit() {
  engine::Text* t = m_text.get();
  if (!t || !t->sceneObject()) return;
  engine::RectTransform* rt = t->sceneObject()->rectTransform();
  if (!rt) return;
  // The engine's own best fit is switched off so that the fontSize set here decides the size.
  t->resizeTextForBestFit = false;
  const int minSize = t->resizeTextMinSize;
  const int maxSize = t->resizeTextMaxSize;
  const float h = rt->rect().height;
  float p = t->preferredHeight();
  // Growth may overshoot by one step: in a box of 40, heights of 38 and then 42 end this loop, and
  // the loop below steps back to 38.
  while (p < h && t->fontSize < maxSize) {
    ++t->fontSize;
    p = t->preferredHeight();
  }
  if (p <= h) return;
  while (t->fontSize > minSize) {
    --t->fontSize;
    p = t->preferredHeight();
    if (p <= h) break;
  }
}
