// The presentation components a scene or prefab file may hold: a widget's rectangle, a camera
// with its renderer features (the post-process blur), the outline effect, text-mesh texts and the
// element text with its display table and name map from content data assets. Main thread.
#pragma once

#include <string>

namespace catalog {
struct ComponentSpec;
}
namespace engine {
class Canvas;
struct Color;
}  // namespace engine

namespace view {

// Adds the factories to the content's component registry (types already known are kept).
void RegisterContentComponents();

// For the boot screens' own widget factories: a colour property [r, g, b, a] (absent: unchanged),
// and a canvas's "renderMode" (ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace) and
// "sortingOrder". False with the reason when a value has the wrong form.
bool ReadColour(const catalog::ComponentSpec& spec, const char* name, engine::Color& out, std::string* error);
bool ReadCanvas(const catalog::ComponentSpec& spec, engine::Canvas& canvas, std::string* error);

}  // namespace view
