/*
 * Shows an element's icon in an image. Init turns the element name into a resource name, finds its
 * picture entry and starts a load; the load's callback sets the sprite, takes over the display
 * settings and calls UpdateShow to place and size it.
 */
#include "view/ElementInUI.h"

#include <algorithm>
#include <cmath>

#include "boot/core/ErrorReport.h"
#include "content/AddressableLoader.h"
#include "content/AddressableManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Tweens.h"
#include "view/ElementSprite.h"

namespace view {

void ElementInUI::Awake() {
  if (!m_content) m_content = engine::Ref<engine::Image>(sceneObject()->GetComponent<engine::Image>());
}

void ElementInUI::Init(std::string_view elementName, bool doColorAnim, std::function<void()> callback) {
  const std::string name(elementName);
  std::string resource = ElementNameMapConfigList ? ElementNameMapConfigList->GetResourceName(name) : name;
  std::shared_ptr<ResConfig> entry = ImageConfigList ? ImageConfigList->GetConfig(resource) : nullptr;
  // A name ending in "_pr" falls back to the plain one: "icon_fire_pr" is tried first, then
  // "icon_fire".
  if (!entry && ImageConfigList && resource.size() >= 3 && resource.ends_with("_pr"))
    entry = ImageConfigList->GetConfig(resource.substr(0, resource.size() - 3));
  if (!entry) {
    engine::Log::Error("no config for " + name);
    return;
  }
  // Only the alpha is 0, so the image stays invisible until the fade after loading.
  if (doColorAnim)
    if (engine::Image* image = m_content.get()) image->color = {1, 1, 1, 0};

  // The load may finish after this component is gone, so the callback holds a Ref and checks it
  // instead of using this.
  engine::Ref<ElementInUI> self(this);
  AddressableLoader::LoadSprite(entry->fileKey, &entry->assetReference,
                                [self, name, resource, doColorAnim, callback = std::move(callback)](catalog::AssetPtr asset) {
    std::shared_ptr<engine::Sprite> sprite;
    if (asset) {
      std::string why;
      sprite = TakeSpriteFromLoad(asset, &why);
      if (!sprite) engine::Log::Errorf("ElementInUI: {} is not a picture: {}", asset->key, why);
    }
    if (!sprite) {
      AddressableManager::bNeedAllRes = true;
      ErrorReport::OpenForceRestartWindow("force_download_desc");
      engine::Log::Error("ElementInUI assetReference of " + name + " load failed!");
      // This path does not touch the component, so the callback runs even if the component no
      // longer exists.
      if (callback) callback();
      return;
    }
    ElementInUI* me = self.get();
    engine::Image* image = me ? me->m_content.get() : nullptr;
    if (!me || !image) return;
    image->sprite = std::move(sprite);
    // Looked up by resource name, not element name. UpdateShow must follow the sprite assignment
    // because it sizes from the sprite.
    if (me->ElementConfigList)
      if (const ElementUIConfig* c = me->ElementConfigList->GetConfigByName(resource)) {
        me->m_shown = *c;
        me->UpdateShow();
      }
    if (doColorAnim) me->engine().tweens().ColorTo(image, {1, 1, 1, 1}, 0.1f);
    if (callback) callback();
  });
}

void ElementInUI::UpdateShow() {
  if (!m_shown) return;
  engine::Image* image = m_content.get();
  engine::RectTransform* box = sceneObject()->rectTransform();
  if (!image || !box) return;
  engine::RectTransform* place = image->sceneObject()->rectTransform();
  if (!place) return;
  engine::Rect r = box->rect();
  // The shorter side sets the scale: at half of ELEMENT_BASE_SIZE, a is 0.5 and an offset of (0,
  // 4) becomes (0, 2). A negative side counts as 0.
  const float a = std::max(0.f, std::min(r.width, r.height)) / ELEMENT_BASE_SIZE;
  engine::Vector2 pos{m_shown->offset.x * a, m_shown->offset.y * a};
  float s = m_shown->scale;
  // Above the cap, the offset is multiplied by the cap as well; at or below it, the offset is not
  // scaled by s.
  if (s > ELEMENT_BASE_SCALE && !UseConfigScaleAll) {
    pos = {pos.x * ELEMENT_BASE_SCALE, pos.y * ELEMENT_BASE_SCALE};
    s = ELEMENT_BASE_SCALE;
  }
  place->SetAnchoredPosition(pos);
  // A negative table scale would turn the box inside out: it shows nothing instead.
  s = std::max(0.f, s);
  if (image->sprite) place->SetSize({image->sprite->width * s * a, image->sprite->height * s * a});
}

}  // namespace view
