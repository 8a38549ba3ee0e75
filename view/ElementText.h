// ElementText: a text-mesh UI text whose inline sprite tags name game elements; for the
// elements its text names it loads their icons, packs them into a run-time atlas and makes that
// the text's sprite set, so the icons show in line. It builds when it starts, on ShowElement,
// and whenever its text changes to one it did not build for. Main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/CloneMap.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/TextMesh.h"
#include "view/ElementAtlas.h"
#include "view/ElementConfigs.h"

namespace view {

// The element names of the inline sprite tags of a text, in order (repeats kept): tags
// "<sprite name=NAME>" with NAME of [0-9A-Za-z_] characters, optionally in double quotes.
std::vector<std::string> FindElementTags(std::string_view text);

class ElementText : public engine::Cloneable<ElementText> {
 public:
  static constexpr float ELEMENT_BASE_SCALE = kElementBaseScale;
  // A text the name map would grow past this is left as it was (a map entry replacing a short
  // name by a long one must not multiply a long text without bound).
  static constexpr size_t kMaxTextBytes = size_t(1) << 20;

  std::shared_ptr<view::ElementNameMapConfigList> ElementNameMapConfigList;  // may be absent
  std::shared_ptr<view::ElementUIConfigList> ElementConfigList;              // may be absent
  float SpriteScale = 1;
  int Left = 0, Right = 0, Bottom = 0;

  // The text component (the text-mesh text on this object unless set).
  engine::TextMeshText* mText() const { return m_text.get(); }
  void SetText(engine::TextMeshText* text);
  const std::string& mString() const { return m_string; }
  const ElementSpriteMap& mSprites() const { return m_sprites; }
  // Builds started and finished (tests, diagnostics).
  int buildsStarted() const { return m_run.started; }
  int buildsFinished() const { return m_run.finished; }

  // Rebuilds the sprite set for the current text.
  void ShowElement();
  std::string TypeName() const override { return "ElementText"; }
  ~ElementText() override;

 protected:
  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void Build();
  void OnTextChanged(engine::TextMeshText* text);

  engine::Ref<engine::TextMeshText> m_text;
  std::string m_string;
  ElementSpriteMap m_sprites;
  // What a copy (Instantiate) starts afresh: it listens with an id of its own and counts its
  // own builds.
  struct RunState {
    int listener = 0;
    bool building = false;  // our own text replacement is not a new text
    int started = 0;
    int finished = 0;
    RunState() = default;
    RunState(const RunState&) {}
    RunState& operator=(const RunState&) { return *this; }
  };
  RunState m_run;
  // The text is the one on this object: a copy then takes the text on its own object.
  bool m_textOnSelf = false;

 protected:
  void RemapReferences(const engine::CloneMap& map) override { map.Remap(m_text); }
};

}  // namespace view
