/*
 * Makes two render components known by name to the engine's component table and to scripts. The
 * bindings adapt script values to what the C++ members take: a missing list becomes a null
 * pointer, and a script number becomes a whole outline width.
 */
#include "view/EffectExports.h"

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/engine/ComponentTypes.h"
#include "platform/script/ClassBinding.h"
#include "view/RoleTexture.h"
#include "view/UIOutline.h"

namespace {

// Wider than any screen; a width past it would only push vertices out of every target.
constexpr double kMaxOutlineWidth = 4096;

}  // namespace

void RegisterEffectExports(script::Registry& r) {
  engine::ComponentTypes::Register<view::RoleTexture>("RoleTexture");
  engine::ComponentTypes::Register<view::UIOutline>("UIOutline");

  r.Add(script::ClassBinding<view::RoleTexture>("RoleTexture")
            .Base<engine::Component>()
            .Method("SetFaceTexture",
                    [](view::RoleTexture& role, std::optional<std::vector<std::shared_ptr<engine::Texture2D>>> layers) {
                      // A missing list arrives as null, distinct from an empty one. The pointer
                      // refers to this call's own parameter, so it is good only until the lambda
                      // returns.
                      role.SetFaceTexture(layers ? &*layers : nullptr);
                    }));

  r.Add(script::ClassBinding<view::UIOutline>("UIOutline")
            .Base<engine::Component>()
            .Method("ModifyMesh", [](view::UIOutline& o, engine::VertexHelper& vh) { o.ModifyMesh(vh); })
            .Field("OutlineColor", &view::UIOutline::OutlineColor)
            .Property("OutlineWidth", [](view::UIOutline& o) { return o.OutlineWidth; },
                      [](view::UIOutline& o, double w) {
                        // Checked before the cast, so the conversion to int is exact and in range:
                        // 3 and -3 pass, while 2.5, 4097 and NaN throw and leave the old width.
                        if (!std::isfinite(w) || w != std::floor(w) || std::fabs(w) > kMaxOutlineWidth)
                          throw std::runtime_error("expected a whole width of at most 4096 units");
                        o.OutlineWidth = static_cast<int>(w);
                      }));
}
