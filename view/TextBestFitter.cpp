/*
 * Compares the areas of a container and a text box, then widens and scales the box until its text
 * fits, remembering the sizes so that an unchanged layout costs nothing.
 */
#include "view/TextBestFitter.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/SceneObject.h"
#include "platform/engine/ui/Layout.h"

namespace view {

void TextBestFitter::Awake() {
  if (!rectTransform) rectTransform = engine::Ref<engine::RectTransform>(sceneObject()->rectTransform());
}

void TextBestFitter::Fit() {
  engine::RectTransform* container = rectTransform.get();
  engine::RectTransform* box = textRectTransform.get();
  if (!container || !box) return;
  const engine::Rect outer = container->rect(), inner = box->rect();
  const float W = outer.width, H = outer.height, tw = inner.width, th = inner.height;
  // The initial -1 differs from any size of 0 or more by at least 1, so the first call gets past
  // this test.
  if (std::fabs(th - _textHeight) < 1 && std::fabs(H - _height) < 1 && std::fabs(W - _width) < 1) return;
  // An empty container or text box has no area to fit (and would divide by it); NaN too.
  if (!(W > 0 && H > 0 && tw > 0 && th > 0)) return;
  // A 400 x 200 text in a 200 x 100 container gives sqrt(20000 / 80000) = 0.5; the cap at 1 means
  // text is never enlarged.
  const float c = std::min(1.f, std::sqrt(W * H / (tw * th)));
  if (!(c > 0) || !std::isfinite(c)) return;
  // The size delta is relative to the anchors: for a box anchored across the container's width,
  // the width becomes W / c, which is W again once drawn at scale c.
  box->SetSizeDelta({W / c - W, th});
  box->SetLocalScale({c, c, 1});
  // The rebuild comes before the height is read below, as text wrapped at the new width may have
  // another height; storing the old one would trigger a new fit next frame.
  engine::LayoutRebuilder::ForceRebuild(box);
  _height = H;
  _width = W;
  _textHeight = box->rect().height;
}

}  // namespace view
