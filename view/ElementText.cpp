// Building a text's icon atlas: tags, name map, the one merged load, then the atlas.
#include "view/ElementText.h"

#include <set>
#include <utility>

#include "boot/core/FirebaseManager.h"
#include "content/AddressableLoader.h"
#include "content/DataResource.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"
#include "view/ElementSprite.h"

namespace view {
namespace {

bool IsNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Replaces every occurrence of `from` by `to`; false (text unchanged) when the result would
// pass `limit` bytes.
bool ReplaceAll(std::string& text, std::string_view from, std::string_view to, size_t limit) {
  // An empty `from` would be found at the same place again and again without the search moving on.
  if (from.empty() || from == to) return true;
  std::string out;
  size_t pos = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, pos)) {
    out.append(text, pos, at - pos).append(to);
    pos = at + from.size();
    // Checked on each turn, so a text with many matches stops early instead of being built in full
    // first.
    if (out.size() > limit) return false;
  }
  // `from` is not empty here, so any match would have moved pos past 0.
  if (pos == 0) return true;  // no occurrence
  out.append(text, pos, std::string::npos);
  if (out.size() > limit) return false;
  text = std::move(out);
  return true;
}

// One build's merged load: every listed icon, answered once all have come back.
struct MergedLoad {
  // A reference, not a plain pointer: the component may be gone when the last icon arrives, and
  // the callback then finds null.
  engine::Ref<ElementText> owner;
  ElementSpriteMap sprites;
  size_t pending = 0;
  bool failed = false;
  std::vector<std::shared_ptr<engine::Sprite>> loaded;
};

}  // namespace

// Each search resumes one character after the last opening, so a malformed tag is passed over
// without hiding a good one behind it. A tag counts only if '>' follows the name and its optional
// quote, so one with further attributes is not listed.
std::vector<std::string> FindElementTags(std::string_view text) {
  static constexpr std::string_view kOpen = "<sprite name=";
  std::vector<std::string> names;
  for (size_t at = text.find(kOpen); at != std::string_view::npos; at = text.find(kOpen, at + 1)) {
    size_t p = at + kOpen.size();
    if (p < text.size() && text[p] == '"') ++p;
    size_t begin = p;
    while (p < text.size() && IsNameChar(text[p])) ++p;
    size_t end = p;
    if (p < text.size() && text[p] == '"') ++p;
    if (p < text.size() && text[p] == '>') names.emplace_back(text.substr(begin, end - begin));
  }
  return names;
}

void ElementText::Awake() {
  // A copy arrives with m_text already set. When m_textOnSelf says the text was the one on the
  // component's own object, it is looked up again here, so the copy works on its own text and not
  // on the source's.
  if (!m_text || m_textOnSelf) {
    m_text = engine::Ref<engine::TextMeshText>(sceneObject()->GetComponent<engine::TextMeshText>());
    m_textOnSelf = true;
  }
}

void ElementText::SetText(engine::TextMeshText* text) {
  m_text = engine::Ref<engine::TextMeshText>(text);
  m_textOnSelf = text && text->sceneObject() == sceneObject();
}

void ElementText::Start() { Build(); }

void ElementText::ShowElement() { Build(); }

ElementText::~ElementText() {
  if (m_run.listener) engine::TextMeshText::TextChanged().Remove(m_run.listener);
}

void ElementText::OnEnable() {
  // A listener id of 0 means not listening; a second enable must not add a second listener, since
  // only one id is kept for removal.
  if (m_run.listener) return;
  engine::Ref<ElementText> self(this);
  m_run.listener = engine::TextMeshText::TextChanged().Add([self](engine::TextMeshText* text) {
    if (ElementText* t = self.get()) t->OnTextChanged(text);
  });
}

void ElementText::OnDisable() {
  if (m_run.listener) engine::TextMeshText::TextChanged().Remove(m_run.listener);
  m_run.listener = 0;
}

// The event is shared by all text-mesh texts, so other texts are filtered out first. The
// comparison with m_string then drops changes that leave the text as it was last built for.
void ElementText::OnTextChanged(engine::TextMeshText* text) {
  if (m_run.building || !text || text != m_text.get() || text->text() == m_string) return;
  Build();
}

void ElementText::Build() {
  engine::TextMeshText* text = m_text.get();
  if (!text) {
    engine::Log::Warningf("ElementText on {}: no text-mesh text to show elements in", sceneObject()->name());
    return;
  }
  // Counted before the early returns below, so started can exceed finished even when nothing
  // failed: a text without tags starts a build and never finishes one.
  ++m_run.started;
  m_string = text->text();
  // Filled again only by a merged load that succeeds. The text component's own atlas is not
  // touched here, so this map can be empty while the text still shows earlier icons.
  m_sprites.clear();
  std::vector<std::string> tags = FindElementTags(m_string);
  if (tags.empty()) return;

  if (ElementNameMapConfigList) {
    // Each distinct name once: replacing a repeated name again would map its replacement too.
    std::set<std::string, std::less<>> done;
    std::string replaced = m_string;
    for (const std::string& name : tags) {
      if (name.empty() || !done.insert(name).second) continue;
      if (!ReplaceAll(replaced, name, ElementNameMapConfigList->GetResourceName(name), kMaxTextBytes)) {
        engine::Log::Warningf("ElementText on {}: mapping \"{}\" would make the text longer than {} bytes; left as it was",
                              sceneObject()->name(), name, kMaxTextBytes);
        continue;
      }
    }
    if (replaced != m_string) {
      // SetText may raise TextChanged before it returns, while m_string still holds the old text;
      // without the flag OnTextChanged would start a nested build.
      m_run.building = true;
      text->SetText(replaced);
      m_run.building = false;
      // The replaced text is the one built for: it is no change to react to.
      m_string = replaced;
    }
    // Read again because the tags may now carry resource names, and the image list below is asked
    // by those.
    tags = FindElementTags(m_string);
  }

  auto list = DataResource::ConfigMap.find("ImageFileConfig");
  if (list == DataResource::ConfigMap.end() || !list->second) {
    engine::Log::Warning("ElementText: no ImageFileConfig list in the data configuration");
    return;
  }
  auto load = std::make_shared<MergedLoad>();
  load->owner = engine::Ref<ElementText>(this);
  std::vector<std::shared_ptr<ResConfig>> toLoad;
  for (const std::string& name : tags) {
    // A repeated element is loaded once: tags fire, ice, fire give two loads.
    if (load->sprites.count(name)) continue;
    std::shared_ptr<ResConfig> config = list->second->GetConfig(name);
    if (!config) continue;
    // The entry starts without a sprite; the completion callback fills it in by name. Names
    // without an image entry get none and do not hold up the others.
    load->sprites.emplace(name, TMPSpriteRect{{}, name, nullptr});
    toLoad.push_back(std::move(config));
  }
  if (load->sprites.empty()) return;

  Tandem::FirebaseManager::Instance().CrashlyticsLog("loading sprites in ElementText");
  // Set to the full count before the first load starts. Counting up inside the loop could reach
  // zero too early if a load completed at once, and the atlas would be built from part of the
  // icons.
  load->pending = toLoad.size();
  for (const auto& config : toLoad) {
    using Result = AssetResult<const catalog::Asset>;
    std::shared_ptr<Result> pending = AddressableLoader::LoadAssetAsync<const catalog::Asset>(config->fileKey, &config->assetReference);
    // The callback reads its operation from the argument: holding it as well would keep the
    // operation and this build alive for ever if the engine shuts down with the load queued.
    pending->OnCompleted([load](engine::AsyncOperation& done) {
      Result* op = static_cast<Result*>(&done);
      if (op->value) {
        std::string why;
        if (auto sprite = TakeSpriteFromLoad(op->value, &why)) {
          load->loaded.push_back(std::move(sprite));
        } else {
          engine::Log::Errorf("ElementText: {} is not a picture: {}", op->value->key, why);
          load->failed = true;
        }
      } else {
        load->failed = true;
      }
      // Failed loads count down too, so the build always reaches its end once every load has
      // answered. With three icons pending goes 3, 2, 1, 0, and only the callback that reaches 0
      // goes on to the atlas.
      if (--load->pending > 0) return;
      const bool ok = !load->failed;
      Tandem::FirebaseManager::Instance().CrashlyticsLog(std::string("loaded sprites in ElementText:") +
                                                          (ok ? "Succeeded" : "Failed"));
      ElementText* self = load->owner.get();
      if (!ok || !self) return;  // the text keeps its previous sprite set
      for (auto& sprite : load->loaded) {
        // The sprite's name is the file name of its asset key, so "Assets/Art/fire.png" fills the
        // entry "fire". The image list must therefore map an element name to a file of the same
        // name, or the build stops here and the old atlas stays.
        auto it = load->sprites.find(sprite->name);
        if (it == load->sprites.end()) {
          engine::Log::Warningf("ElementText: loaded sprite \"{}\" names no element of the text", sprite->name);
          return;
        }
        it->second.sprite = std::move(sprite);
      }
      engine::TextMeshText* target = self->m_text.get();
      if (!target) return;
      // The options are read now, not when the build started, so changes to the margins or scale
      // made during the load take effect.
      ElementAtlasOptions options;
      options.configs = self->ElementConfigList.get();
      options.left = self->Left;
      options.right = self->Right;
      options.bottom = self->Bottom;
      options.spriteScale = self->SpriteScale;
      auto set = BuildElementSpriteSet(load->sprites, options);
      if (!set) return;
      // Moved only after the atlas is built, because BuildElementSpriteSet reads the same map.
      self->m_sprites = std::move(load->sprites);
      target->SetSpriteAtlas(std::move(set));
      ++self->m_run.finished;
    });
  }
}

}  // namespace view
