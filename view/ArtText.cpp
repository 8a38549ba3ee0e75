/*
 * Passes one string to two texts, then refreshes their warps, checking each reference on its own.
 */
#include "view/ArtText.h"

namespace view {

void ArtText::SetText(std::string_view text) {
  if (auto* t = m_shadowText.get()) t->SetText(text);
  if (auto* t = m_contentText.get()) t->SetText(text);
  if (auto* w = m_shadowWarpText.get()) w->UpdateShow();
  if (auto* w = m_contentWarpText.get()) w->UpdateShow();
}

}  // namespace view
