// The layout, raycast and object helpers' rows: RaycastWithHit, MoSlotButton with its
// direction enumeration, and the scene-object extensions joined to the engine's own classes.
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/engine/ComponentTypes.h"
#include "platform/engine/Physics.h"
#include "platform/engine/Texture.h"
#include "platform/script/ClassBinding.h"
#include "platform/script/EnumBinding.h"
#include "view/ButtonSizeFitter.h"
#include "view/MoSlotButton.h"
#include "view/ObjectDestroyer.h"
#include "view/RaycastFilter.h"
#include "view/RaycastWithHit.h"
#include "view/SceneObjectExt.h"
#include "view/ScreenFitter.h"
#include "view/ViewExports.h"

namespace {

using engine::Ray;
using engine::Vector2;
using view::RaycastWithHit;
namespace ext = view::SceneObjectExt;

// The value is tested as a double, before narrowing, and the message carries it as the script gave
// it.
float FiniteValue(double v) {
  if (!std::isfinite(v)) throw std::runtime_error(fmt::format("expected a finite number, got {}", v));
  return static_cast<float>(v);
}

// A cast length: anything from 0 up, infinity meaning unlimited; NaN and negatives are refused.
float Distance(double v) {
  // Negating v >= 0 also catches NaN, for which the comparison is false; v < 0 would let it
  // through. Infinity satisfies the test and remains infinity as a float.
  if (!(v >= 0)) throw std::runtime_error(fmt::format("expected a distance of 0 or more, got {}", v));
  return static_cast<float>(v);
}

// Scripts write masks as unsigned bit sets or as signed 32-bit numbers (-1: every layer).
uint32_t Mask(int64_t v) {
  // The range joins both ways of writing a mask: from -2147483648, the lowest signed value, to
  // 4294967295, the highest unsigned one. Something like 5000000000 is refused, because the cast
  // would silently drop its upper bits.
  if (v < INT32_MIN || v > int64_t(UINT32_MAX))
    throw std::runtime_error(fmt::format("expected a 32-bit layer mask, got {}", v));
  // Conversion to unsigned works modulo 2^32, so -1 becomes 4294967295 with all 32 bits set, the
  // same mask a script gets by writing that number directly.
  return static_cast<uint32_t>(v);
}

// The class is bound through static functions only, with no constructor and no component base. The
// variants with a length and a mask run both through Distance and Mask, and a throw from either
// means that no cast is made.
void RegisterRaycastWithHit(script::Registry& r) {
  r.Add(script::ClassBinding<RaycastWithHit>("RaycastWithHit")
            .Static("Raycast", [](const Ray& ray) { return RaycastWithHit::Raycast(ray); })
            .Static("RaycastWithLengthAndLayerMask",
                    [](const Ray& ray, double maxDistance, int64_t layerMask) {
                      return RaycastWithHit::RaycastWithLengthAndLayerMask(ray, Distance(maxDistance), Mask(layerMask));
                    })
            .Static("Raycast2D",
                    [](const Vector2& origin, const Vector2& direction) {
                      // Both vectors are rebuilt from checked components, so a NaN or infinity in
                      // either the origin or the direction raises before the cast.
                      return RaycastWithHit::Raycast2D({FiniteValue(origin.x), FiniteValue(origin.y)},
                                                       {FiniteValue(direction.x), FiniteValue(direction.y)});
                    })
            .Static("Raycast2DWithLengthAndLayerMask", [](const Ray& ray, double maxDistance, int64_t layerMask) {
              return RaycastWithHit::Raycast2DWithLengthAndLayerMask(ray, Distance(maxDistance), Mask(layerMask));
            }));
}

void RegisterMoSlotButton(script::Registry& r) {
  using view::MoSlotButton;
  using view::MoSlotButtonDirection;
  r.Add(script::EnumBinding<MoSlotButtonDirection>("MoSlotButtonDirection")
            .Value("Right", MoSlotButtonDirection::Right)
            .Value("DownRight", MoSlotButtonDirection::DownRight)
            .Value("Down", MoSlotButtonDirection::Down)
            .Value("DownLeft", MoSlotButtonDirection::DownLeft)
            .Value("Left", MoSlotButtonDirection::Left)
            .Value("UpLeft", MoSlotButtonDirection::UpLeft)
            .Value("Up", MoSlotButtonDirection::Up)
            .Value("UpRight", MoSlotButtonDirection::UpRight));
  // SetAngle accepts any finite angle, negative or above a full turn included, and leaves its
  // meaning to the button; SetDirection accepts only the eight steps.
  r.Add(script::ClassBinding<MoSlotButton>("MoSlotButton")
            .Base<engine::Component>()
            .Method("SetAngle", [](MoSlotButton& b, double angle) { b.SetAngle(FiniteValue(angle)); })
            .Method("SetDirection",
                    [](MoSlotButton& b, MoSlotButtonDirection d) {
                      int v = static_cast<int>(d);
                      // An enumeration variable can hold a number that has no named value, so the
                      // range is checked on the integer: 7 passes, while 8 and -1 are refused
                      // before the button sees them.
                      if (v < 0 || v > 7) throw std::runtime_error(fmt::format("expected a direction from 0 to 7, got {}", v));
                      b.SetDirection(d);
                    })
            .Method("SetIcon", [](MoSlotButton& b, std::shared_ptr<engine::Sprite> sprite) { b.SetIcon(std::move(sprite)); }));
}

// These rows extend classes the engine owns, so the functions live in SceneObjectExt and take the
// object as their first argument. The lambdas adapt the call: they check and narrow coordinates,
// fill in defaults, and pass an address where the helper takes a pointer.
void RegisterSceneObjectExtensions(script::Registry& r) {
  using engine::SceneObject;
  using engine::Transform;
  r.Extend(script::ClassBinding<SceneObject>("SceneObject")
               .Method("RemoveChildren", [](SceneObject& go) { ext::RemoveChildren(go); })
               .Method("SetPos",
                       [](SceneObject& go, double x, double y, double z) {
                         ext::SetPos(go, FiniteValue(x), FiniteValue(y), FiniteValue(z));
                       })
               .Method("GetPos", [](SceneObject& go) { return ext::GetPos(go); }));
  // IsNull is every host object's own member (the bridge answers it without raising).
  r.Extend(script::ClassBinding<engine::Object>("Object").Method("RemoveSelf", [](engine::Object& o) { ext::RemoveSelf(&o); }));
  r.Extend(script::ClassBinding<Transform>("Transform")
               .Method("SetTransform",
                       [](Transform& t, Transform* target, std::optional<bool> scale) {
                         // The target is taken as a pointer so that a missing one can be reported
                         // as a script error; the next statement dereferences it, so this test has
                         // to stay first.
                         if (target == nullptr) throw std::runtime_error("the target transform is nil or destroyed");
                         // A left-out scale argument counts as false, so scripts have to pass true
                         // to ask for it.
                         ext::SetTransform(t, *target, scale.value_or(false));
                       })
               .Method("SetPosition",
                       [](Transform& t, double x, double y, double z) {
                         ext::SetPosition(t, FiniteValue(x), FiniteValue(y), FiniteValue(z));
                       })
               .Method("SetLocalScale",
                       [](Transform& t, double x, double y, double z) {
                         ext::SetLocalScale(t, FiniteValue(x), FiniteValue(y), FiniteValue(z));
                       })
               .Method("SetLocalRotation", [](Transform& t, double x, double y, double z) {
                 ext::SetLocalRotation(t, FiniteValue(x), FiniteValue(y), FiniteValue(z));
               }));
  r.Extend(script::ClassBinding<engine::Texture2D>("Texture2D")
               .Method("EncodeToPNGData", [](engine::Texture2D& t) { return ext::EncodeToPNGData(&t); }));
}

}  // namespace

// Of the five component types registered here, only MoSlotButton also gets a class row below; the
// other four get just their text name. RaycastWithHit is the reverse, a class row with no
// component name.
void RegisterViewLayoutExports(script::Registry& registry) {
  engine::ComponentTypes::Register<view::ButtonSizeFitter>("ButtonSizeFitter");
  engine::ComponentTypes::Register<view::MoSlotButton>("MoSlotButton");
  engine::ComponentTypes::Register<view::ObjectDestroyer>("ObjectDestroyer");
  engine::ComponentTypes::Register<view::RaycastFilter>("RaycastFilter");
  engine::ComponentTypes::Register<view::ScreenFitter>("ScreenFitter");
  RegisterRaycastWithHit(registry);
  RegisterMoSlotButton(registry);
  RegisterSceneObjectExtensions(registry);
}
