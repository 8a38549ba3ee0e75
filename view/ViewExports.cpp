#include "view/ViewExports.h"

#include "platform/engine/ComponentTypes.h"
#include "platform/script/ClassBinding.h"
#include "view/CullGroupController.h"
#include "view/MultipleCullGroupController.h"

namespace {

engine::Vector3 Finite(const engine::Vector3& v, const char* member) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
    throw std::runtime_error(std::string("invalid arguments to ") + member + "!");
  return v;
}

float FiniteRadius(double r, const char* member) {
  if (!std::isfinite(r) || r < 0 || r > 3.4e38) throw std::runtime_error(std::string("invalid arguments to ") + member + "!");
  return static_cast<float>(r);
}

}  // namespace

void RegisterViewExports(script::Registry& r) {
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
                      Finite({float(x), float(y), float(z)}, "MultipleCullGroupController.AddBoundingSphere");
                      c.AddBoundingSphere(float(x), float(y), float(z));
                    })
            .Method("Apply",
                    [](MultipleCullGroupController& c, std::optional<script::LuaFunction> fn) {
                      if (!fn || !*fn) return c.Apply(nullptr);
                      c.Apply([f = std::move(*fn)](int index, bool visible) { f.Call(index, visible); });
                    })
            .Method("Clear", &MultipleCullGroupController::Clear)
            .Method("PublicOnDestroy", &MultipleCullGroupController::PublicOnDestroy));
}
