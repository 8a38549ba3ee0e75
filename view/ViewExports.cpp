/*
 * Makes this folder's classes reachable from scripts. RegisterViewExports is the way in: it
 * registers component types under their text names, fills the registry it is given with rows that
 * tie script names to C++ members, and hands the same registry on to the element, effect and
 * layout exports. Rows that take numbers receive them as double, check them, narrow them to float
 * and only then touch the object, so a refused argument raises std::runtime_error and leaves the
 * object as it was.
 */
#include "view/ViewExports.h"

#include <cmath>
#include <fmt/format.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/engine/ComponentTypes.h"
#include "platform/engine/Transform.h"
#include "platform/engine/ui/Selectables.h"
#include "platform/script/ClassBinding.h"
#include "view/BezierMove2D.h"
#include "view/CameraDrag.h"
#include "view/CullGroupController.h"
#include "view/EaseSlider.h"
#include "view/ElementExports.h"
#include "view/EffectExports.h"
#include "view/MultipleCullGroupController.h"
#include "view/Rotate.h"
#include "view/TransformExt.h"

namespace {

// Hands the vector back unchanged, so a setter can check and assign in one expression; the throw
// comes before the assignment and the old value stays. One NaN or infinite component refuses the
// whole vector. The member argument goes straight into the message, so callers pass the full
// script name, as in "invalid arguments to CullGroupController.Offset!".
engine::Vector3 Finite(const engine::Vector3& v, const char* member) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
    throw std::runtime_error(std::string("invalid arguments to ") + member + "!");
  return v;
}

float FiniteRadius(double r, const char* member) {
  // The upper bound lies just under the largest float, about 3.4028e38, so the cast below cannot
  // overflow: 1e39 is a finite double, yet it is refused. A radius of 0 is accepted. NaN has to be
  // caught by isfinite, since both comparisons after it would be false.
  if (!std::isfinite(r) || r < 0 || r > 3.4e38) throw std::runtime_error(std::string("invalid arguments to ") + member + "!");
  return static_cast<float>(r);
}

}  // namespace

namespace {
// The two controllers share the checks above and differ in the member name each setter reports, so
// a new checked property needs its own name string. The component type and the class row use the
// same text for each controller.
void RegisterCullingRows(script::Registry& r) {
  engine::ComponentTypes::Register<CullGroupController>("CullGroupController");
  engine::ComponentTypes::Register<MultipleCullGroupController>("MultipleCullGroupController");

  r.Add(script::ClassBinding<CullGroupController>("CullGroupController")
            .Base<engine::Component>()
            .Property("Radius", [](CullGroupController& c) { return c.Radius; },
                      [](CullGroupController& c, double v) { c.Radius = FiniteRadius(v, "CullGroupController.Radius"); })
            .Property("Offset", [](CullGroupController& c) { return c.Offset; },
                      [](CullGroupController& c, const engine::Vector3& v) { c.Offset = Finite(v, "CullGroupController.Offset"); })
            .Method("Init", &CullGroupController::Init)
            .Method("UpdatePos", &CullGroupController::UpdatePos)
            .Method("PublicOnDestroy", &CullGroupController::PublicOnDestroy));

  r.Add(script::ClassBinding<MultipleCullGroupController>("MultipleCullGroupController")
            .Base<engine::Component>()
            .Property("Radius", [](MultipleCullGroupController& c) { return c.Radius; },
                      [](MultipleCullGroupController& c, double v) {
                        c.Radius = FiniteRadius(v, "MultipleCullGroupController.Radius");
                      })
            .Property("Offset", [](MultipleCullGroupController& c) { return c.Offset; },
                      [](MultipleCullGroupController& c, const engine::Vector3& v) {
                        c.Offset = Finite(v, "MultipleCullGroupController.Offset");
                      })
            .Method("AddBoundingSphere",
                    [](MultipleCullGroupController& c, double x, double y, double z) {
                      // Called for its throw alone; the returned vector is dropped. The check runs
                      // on the coordinates after narrowing, which are the values passed on in the
                      // next statement.
                      Finite({float(x), float(y), float(z)}, "MultipleCullGroupController.AddBoundingSphere");
                      c.AddBoundingSphere(float(x), float(y), float(z));
                    })
            .Method("Apply",
                    [](MultipleCullGroupController& c, std::optional<script::LuaFunction> fn) {
                      // A left-out argument and an empty function both become a null callback, so
                      // the closure below is built only around a function that can be called.
                      if (!fn || !*fn) return c.Apply(nullptr);
                      // The Lua function is moved into the closure, which then owns it; the
                      // parameter itself is gone once this binding returns.
                      c.Apply([f = std::move(*fn)](int index, bool visible) { f.Call(index, visible); });
                    })
            .Method("Clear", &MultipleCullGroupController::Clear)
            .Method("PublicOnDestroy", &MultipleCullGroupController::PublicOnDestroy));
}
}  // namespace

namespace {

using engine::Transform;
using view::BezierConfig;
using view::BezierMove2D;
using view::EaseSlider;
namespace ext = view::TransformExt;

// NaN or infinite coordinates would spread through every later pose: refused with the value
// (the bridge puts the member's name in front).
float Finite(double v) {
  if (!std::isfinite(v)) throw std::runtime_error(fmt::format("expected a finite number, got {}", v));
  return static_cast<float>(v);
}

float LoopSeconds(double s) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused along with 0
  // and negative values. 1000000 itself still passes.
  if (!(s > 0 && s <= 1e6)) throw std::runtime_error(fmt::format("expected seconds above 0 up to 1000000, got {}", s));
  return static_cast<float>(s);
}

void RegisterBezier(script::Registry& r) {
  r.Add(script::EnumBinding<view::EBezierPosType>("EBezierPosType")
            .Value("Local", view::EBezierPosType::Local)
            .Value("World", view::EBezierPosType::World));
  r.Add(script::EnumBinding<view::EBezierEaseType>("EBezierEaseType")
            .Value("Linear", view::EBezierEaseType::Linear)
            .Value("Sin", view::EBezierEaseType::Sin));
  // Scripts build a config and fill it field by field without any check; its points are tested
  // when MoveTo receives it.
  r.Add(script::ClassBinding<BezierConfig>("BezierConfig")
            .Constructor<>()
            .Field("control1", &BezierConfig::control1)
            .Field("control2", &BezierConfig::control2)
            .Field("to", &BezierConfig::to)
            .Field("from", &BezierConfig::from)
            .Field("posType", &BezierConfig::posType)
            .Field("easeType", &BezierConfig::easeType));
  r.Add(script::ClassBinding<BezierMove2D>("BezierMove2D")
            .Base<engine::Component>()
            .Method("MoveTo",
                    [](BezierMove2D& m, const BezierConfig& config, double seconds, std::optional<std::function<void()>> onArrive) {
                      // All four points are tested before the component is called, so a bad curve
                      // does not disturb a move already under way.
                      for (engine::Vector2 v : {config.from, config.control1, config.control2, config.to})
                        if (!std::isfinite(v.x) || !std::isfinite(v.y)) throw std::runtime_error("the curve has a NaN or infinite point");
                      // A duration of 0 (or NaN) arrives on the next frame; infinity never does.
                      if (std::isinf(seconds)) throw std::runtime_error("expected a finite duration");
                      // value_or turns a left-out callback into an empty std::function, so the
                      // component gets the same argument type either way.
                      m.MoveTo(config, static_cast<float>(seconds), std::move(onArrive).value_or(nullptr));
                    })
            .Property("running", &BezierMove2D::running));
}

void RegisterEaseSlider(script::Registry& r) {
  // The slider setter goes through SetSlider, whereas consistencyCallback is a public member that
  // is assigned directly, replacing the callback held before.
  r.Add(script::ClassBinding<EaseSlider>("EaseSlider")
            .Base<engine::Component>()
            .Method("SetValue", [](EaseSlider& s, double v) { s.SetValue(Finite(v)); })
            .Method("GetValue", &EaseSlider::GetValue)
            .Method("GetValueForDisplay", &EaseSlider::GetValueForDisplay)
            .Property("slider", &EaseSlider::slider, [](EaseSlider& s, engine::Slider* slider) { s.SetSlider(slider); })
            .Property("consistencyCallback", [](EaseSlider& s) { return s.consistencyCallback; },
                      [](EaseSlider& s, std::function<void(float)> fn) { s.consistencyCallback = std::move(fn); }));
}

void RegisterTransformExtensions(script::Registry& r) {
  // Extend joins these rows to the members Transform already has; RegisterSceneObjectExtensions
  // joins a further group to the same class. Note that SetLocalScaleXY takes one number, unlike
  // SetPosXY, which takes two. DORotateLoop takes a time, so it goes through LoopSeconds, which
  // refuses 0 where Finite would accept it, and it is the one row here that returns a result.
  r.Extend(script::ClassBinding<Transform>("Transform")
               .Method("DestroyAllChildren", [](Transform& t) { ext::DestroyAllChildren(t); })
               .Method("SetPosX", [](Transform& t, double x) { ext::SetPosX(t, Finite(x)); })
               .Method("SetPosY", [](Transform& t, double y) { ext::SetPosY(t, Finite(y)); })
               .Method("SetPosZ", [](Transform& t, double z) { ext::SetPosZ(t, Finite(z)); })
               .Method("SetPosXY", [](Transform& t, double x, double y) { ext::SetPosXY(t, Finite(x), Finite(y)); })
               .Method("SetLocalPosX", [](Transform& t, double x) { ext::SetLocalPosX(t, Finite(x)); })
               .Method("SetLocalPosY", [](Transform& t, double y) { ext::SetLocalPosY(t, Finite(y)); })
               .Method("SetLocalPosZ", [](Transform& t, double z) { ext::SetLocalPosZ(t, Finite(z)); })
               .Method("SetLocalPosXY", [](Transform& t, double x, double y) { ext::SetLocalPosXY(t, Finite(x), Finite(y)); })
               .Method("SetLocalScaleX", [](Transform& t, double s) { ext::SetLocalScaleX(t, Finite(s)); })
               .Method("SetLocalScaleY", [](Transform& t, double s) { ext::SetLocalScaleY(t, Finite(s)); })
               .Method("SetLocalScaleXY", [](Transform& t, double s) { ext::SetLocalScaleXY(t, Finite(s)); })
               .Method("SetLocalRotationZ", [](Transform& t, double z) { ext::SetLocalRotationZ(t, Finite(z)); })
               .Method("DORotateLoop", [](Transform& t, double once) { return ext::DORotateLoop(t, LoopSeconds(once)); }));
}

}  // namespace

void RegisterViewExports(script::Registry& registry) {
  RegisterCullingRows(registry);
  // Scenes and scripts name these components as text (go:AddComponent('EaseSlider')).
  engine::ComponentTypes::Register<BezierMove2D>("BezierMove2D");
  // CameraDrag and Rotate get a text name here but no class row from the Register functions above.
  engine::ComponentTypes::Register<view::CameraDrag>("CameraDrag");
  engine::ComponentTypes::Register<EaseSlider>("EaseSlider");
  engine::ComponentTypes::Register<view::Rotate>("Rotate");
  RegisterBezier(registry);
  RegisterEaseSlider(registry);
  RegisterTransformExtensions(registry);
  RegisterElementExports(registry);
  RegisterEffectExports(registry);
  RegisterViewLayoutExports(registry);
}
