// Transforms and rectangle transforms, cameras, canvases, screen, time, layers and player
// preferences for scripts.
#include <cmath>
#include <vector>

#include "lua/EngineExports.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/Graphic.h"
#include "platform/engine/LayerMask.h"
#include "platform/engine/Log.h"
#include "platform/engine/PlayerPrefs.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Screen.h"
#include "platform/engine/Time.h"

namespace lua::engine_exports {

namespace {

using engine::RectTransform;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;

// Setters check the script's vector first and then call the transform's own Set method instead of
// writing a field, so the transform learns of the change.
void RegisterTransformRows(script::Registry& r) {
  // Properties given without a setter are read-only: a script moves an object in the hierarchy
  // through SetParent, not by assigning parent. The right, up and forward vectors are the unit
  // axes turned by the rotation, so an unrotated transform has forward (0, 0, 1), and a turn of 90
  // degrees about y makes it (1, 0, 0).
  r.Add(script::ClassBinding<Transform>("Transform")
            .Base<engine::Component>()
            .Property("localPosition", [](Transform& t) { return t.localPosition(); },
                      [](Transform& t, const Vector3& v) { t.SetLocalPosition(CheckedVector(v, "Transform.localPosition")); })
            .Property("position", &Transform::position,
                      [](Transform& t, const Vector3& v) { t.SetPosition(CheckedVector(v, "Transform.position")); })
            .Property("localEulerAngles", &Transform::localEulerAngles,
                      [](Transform& t, const Vector3& v) { t.SetLocalEulerAngles(CheckedVector(v, "Transform.localEulerAngles")); })
            .Property("eulerAngles", &Transform::eulerAngles)
            .Property("localScale", &Transform::localScale,
                      [](Transform& t, const Vector3& v) { t.SetLocalScale(CheckedVector(v, "Transform.localScale")); })
            .Property("lossyScale", &Transform::lossyScale)
            .Property("right", [](Transform& t) { return t.rotation() * Vector3{1, 0, 0}; })
            .Property("up", [](Transform& t) { return t.rotation() * Vector3{0, 1, 0}; })
            .Property("forward", [](Transform& t) { return t.rotation() * Vector3{0, 0, 1}; })
            .Property("parent", &Transform::parent)
            .Property("childCount", [](Transform& t) { return static_cast<int>(t.sceneObject()->childCount()); })
            .Method("GetChild",
                    [](Transform& t, double index) -> Transform* {
                      // The lower limit matters because a negative index would wrap to a huge
                      // size_t. The upper limit of 1e9 is just there for the conversion and says
                      // nothing about how many children exist.
                      auto* child = t.sceneObject()->GetChild(static_cast<size_t>(CheckedInt(index, 0, 1e9, "Transform.GetChild")));
                      // The hierarchy is kept in scene objects while scripts navigate by
                      // Transform, so the child is translated back, and a null child stays null.
                      return child ? child->transform() : nullptr;
                    })
            .Method("Find",
                    [](Transform& t, std::string_view path) -> Transform* {
                      // A path that finds nothing gives the script a null Transform instead of an
                      // error, so callers have to test the result.
                      auto* child = t.sceneObject()->FindChild(path);
                      return child ? child->transform() : nullptr;
                    })
            .Method("SetParent", [](Transform& t, Transform* parent, std::optional<bool> worldPositionStays) {
              // A null parent is passed on as a null scene object and not treated as an error.
              // When the flag is left out it counts as true, so the object keeps its world
              // position. The result goes back to the script.
              return t.sceneObject()->SetParent(parent ? parent->sceneObject() : nullptr, worldPositionStays.value_or(true));
            })
            .Method("Translate", [](Transform& t, const Vector3& d) { t.Translate(CheckedVector(d, "Transform.Translate")); })
            .Method("Rotate", [](Transform& t, const Vector3& e) { t.Rotate(CheckedVector(e, "Transform.Rotate")); })
            .Method("TransformPoint", &Transform::TransformPoint)
            .Method("InverseTransformPoint", &Transform::InverseTransformPoint));
  // Derives from the Transform row, so position, rotation and hierarchy calls work on rectangles
  // as well. The rect property has no setter; scripts change the rectangle through the anchors,
  // pivot, anchoredPosition, sizeDelta or SetSize.
  r.Add(script::ClassBinding<RectTransform>("RectTransform")
            .Base<Transform>()
            .Property("anchorMin", &RectTransform::anchorMin,
                      [](RectTransform& t, const Vector2& v) { t.SetAnchorMin(CheckedVector(v, "RectTransform.anchorMin")); })
            .Property("anchorMax", &RectTransform::anchorMax,
                      [](RectTransform& t, const Vector2& v) { t.SetAnchorMax(CheckedVector(v, "RectTransform.anchorMax")); })
            .Property("pivot", &RectTransform::pivot,
                      [](RectTransform& t, const Vector2& v) { t.SetPivot(CheckedVector(v, "RectTransform.pivot")); })
            .Property("anchoredPosition", &RectTransform::anchoredPosition,
                      [](RectTransform& t, const Vector2& v) {
                        t.SetAnchoredPosition(CheckedVector(v, "RectTransform.anchoredPosition"));
                      })
            .Property("sizeDelta", &RectTransform::sizeDelta,
                      [](RectTransform& t, const Vector2& v) { t.SetSizeDelta(CheckedVector(v, "RectTransform.sizeDelta")); })
            .Property("rect", &RectTransform::rect)
            .Method("SetSize", [](RectTransform& t, const Vector2& v) { t.SetSize(CheckedVector(v, "RectTransform.SetSize")); })
            .Method("GetWorldCorners",
                    [](RectTransform& t) {
                      auto corners = t.GetWorldCorners();
                      // The corners are copied into a vector, so the script gets a list of its own
                      // that does not follow later moves of the rectangle.
                      return std::vector<Vector3>(corners.begin(), corners.end());
                    })
            .Method("ContainsScreenPoint", [](RectTransform& t, const Vector2& p) { return t.ContainsScreenPoint(p); })
            .Method("SetAnchoredPosX",
                    [](RectTransform& t, double x) {
                      // There is one setter for both axes, so the current y is read and written
                      // back: from (10, 20), a call with 5 gives (5, 20).
                      t.SetAnchoredPosition({CheckedFloat(x, "RectTransform.SetAnchoredPosX"), t.anchoredPosition().y});
                    })
            .Method("SetAnchoredPosY", [](RectTransform& t, double y) {
              // The mirror of SetAnchoredPosX: from (10, 20), a call with 5 gives (10, 5).
              t.SetAnchoredPosition({t.anchoredPosition().x, CheckedFloat(y, "RectTransform.SetAnchoredPosY")});
            }));
}

// The Graphic and Camera rows added here are extended elsewhere: RegisterMaterials adds
// Graphic.material and RegisterCastRows adds Camera.ScreenPointToRay. Renaming either class in its
// row means changing those places too.
void RegisterViewRows(script::Registry& r) {
  r.Add(script::ClassBinding<engine::Graphic>("Graphic")
            .Base<engine::Component>()
            .Property("color", [](engine::Graphic& g) { return g.color; },
                      [](engine::Graphic& g, const engine::Color& c) {
                        // All four parts are tested before the assignment, so one bad part leaves
                        // the old colour whole. Just NaN and infinity are refused; a part such as
                        // 1.5 is stored as given.
                        for (float v : {c.r, c.g, c.b, c.a})
                          if (!std::isfinite(v)) throw std::runtime_error("the colour has a NaN or infinite part");
                        g.color = c;
                      })
            .Field("raycastTarget", &engine::Graphic::raycastTarget));
  using engine::Camera;
  // The main camera is a static property with no setter, so scripts can read it but not choose it
  // here. The size, aspect and pixel properties differ in the same way: orthographicSize can be
  // set, while aspect, pixelWidth and pixelHeight are read-only.
  r.Add(script::ClassBinding<Camera>("Camera")
            .Base<engine::Component>()
            .StaticProperty("main", &Camera::main)
            .Field("orthographic", &Camera::orthographic)
            .Property("orthographicSize", [](Camera& c) { return c.orthographicSize; },
                      [](Camera& c, double v) { c.orthographicSize = CheckedFloat(v, "Camera.orthographicSize"); })
            .Property("fieldOfView", [](Camera& c) { return c.fieldOfView; },
                      [](Camera& c, double v) {
                        float f = CheckedFloat(v, "Camera.fieldOfView");
                        // Both ends are excluded, because a perspective view needs the tangent of
                        // half the angle: it is 0 at 0 degrees and has no finite value at 180. The
                        // test is on the float, so 179.99999999, which rounds to 180 as a float,
                        // is refused as well.
                        if (f <= 0 || f >= 180) throw std::runtime_error("expected degrees between 0 and 180");
                        c.fieldOfView = f;
                      })
            .Field("nearClipPlane", &Camera::nearClipPlane)
            .Field("farClipPlane", &Camera::farClipPlane)
            .Field("depth", &Camera::depth)
            .Property("aspect", &Camera::aspect)
            .Property("pixelWidth", &Camera::pixelWidth)
            .Property("pixelHeight", &Camera::pixelHeight)
            .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
            .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
            .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint)
            .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint)
            .Method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint)
            .Method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint));
  // These are the modes a script can name. The Canvas.renderMode setter accepts the numbers 0 to
  // 2, so a new mode needs a new limit there as well as a value here.
  r.Add(script::EnumBinding<engine::RenderMode>("RenderMode")
            .Value("ScreenSpaceOverlay", engine::RenderMode::ScreenSpaceOverlay)
            .Value("ScreenSpaceCamera", engine::RenderMode::ScreenSpaceCamera)
            .Value("WorldSpace", engine::RenderMode::WorldSpace));
  // The same link holds here with the 0 to 2 limit in the CanvasScaler.uiScaleMode setter.
  r.Add(script::EnumBinding<engine::ScaleMode>("ScaleMode")
            .Value("ConstantPixelSize", engine::ScaleMode::ConstantPixelSize)
            .Value("ScaleWithScreenSize", engine::ScaleMode::ScaleWithScreenSize)
            .Value("ConstantPhysicalSize", engine::ScaleMode::ConstantPhysicalSize));
  using engine::Canvas;
  using engine::CanvasScaler;
  // sortingOrder is limited to the signed 16-bit range, -32768 to 32767, and a number outside it
  // is refused, not wrapped.
  r.Add(script::ClassBinding<Canvas>("Canvas")
            .Base<engine::Component>()
            .Property("renderMode", [](Canvas& c) { return c.renderMode; },
                      [](Canvas& c, engine::RenderMode m) {
                        // Called just for its refusal, and the result is dropped. A C++ enum can
                        // hold a number that none of its names has, so the value is tested as a
                        // number; the double cast is there because CheckedInt is used on script
                        // numbers.
                        CheckedInt(static_cast<double>(static_cast<int>(m)), 0, 2, "Canvas.renderMode");
                        c.renderMode = m;
                        // Refresh comes after the assignment so that it works from the new mode.
                        c.Refresh();
                      })
            .Property("sortingOrder", [](Canvas& c) { return c.sortingOrder; },
                      [](Canvas& c, double v) { c.sortingOrder = CheckedInt(v, -32768, 32767, "Canvas.sortingOrder"); })
            .Field("overrideSorting", &Canvas::overrideSorting)
            .Property("scaleFactor", &Canvas::scaleFactor,
                      [](Canvas& c, double v) {
                        // The canvas judges the value itself and answers false when it refuses,
                        // which is turned into a script error here so that the failure is not
                        // lost.
                        if (!c.SetScaleFactor(static_cast<float>(v)))
                          throw std::runtime_error("expected a finite number above 0");
                      })
            .Property("isRootCanvas", &Canvas::isRootCanvas)
            .Property("rootCanvas", &Canvas::rootCanvas)
            .Method("Refresh", &Canvas::Refresh));
  // Each setter here checks the value, stores it and then refreshes the Canvas on the same scene
  // object, so the new scale shows without a separate call. A new setter that affects scaling
  // should keep that order.
  r.Add(script::ClassBinding<CanvasScaler>("CanvasScaler")
            .Base<engine::Component>()
            .Property("uiScaleMode", [](CanvasScaler& s) { return s.uiScaleMode; },
                      [](CanvasScaler& s, engine::ScaleMode m) {
                        CheckedInt(static_cast<double>(static_cast<int>(m)), 0, 2, "CanvasScaler.uiScaleMode");
                        s.uiScaleMode = m;
                        // The scaler may sit on an object with no Canvas. The setting is then just
                        // stored, and there is nothing to refresh.
                        if (auto* c = s.sceneObject()->GetComponent<Canvas>()) c->Refresh();
                      })
            .Property("referenceResolution", [](CanvasScaler& s) { return s.referenceResolution; },
                      [](CanvasScaler& s, const Vector2& v) {
                        Vector2 res = CheckedVector(v, "CanvasScaler.referenceResolution");
                        // Both sides are tested before anything is stored, so (1920, 0) is refused
                        // as a whole and the old resolution stays.
                        if (res.x <= 0 || res.y <= 0) throw std::runtime_error("expected sizes above 0");
                        s.referenceResolution = res;
                        if (auto* c = s.sceneObject()->GetComponent<Canvas>()) c->Refresh();
                      })
            .Property("matchWidthOrHeight", [](CanvasScaler& s) { return s.matchWidthOrHeight; },
                      [](CanvasScaler& s, double v) {
                        // Finite numbers outside the range are pulled in and not refused: 1.5 is
                        // stored as 1 and -0.2 as 0. CheckedFloat has to come first, because
                        // std::clamp cannot bring a NaN into range.
                        s.matchWidthOrHeight = std::clamp(CheckedFloat(v, "CanvasScaler.matchWidthOrHeight"), 0.f, 1.f);
                        if (auto* c = s.sceneObject()->GetComponent<Canvas>()) c->Refresh();
                      })
            .Property("scaleFactor", [](CanvasScaler& s) { return s.scaleFactor; },
                      [](CanvasScaler& s, double v) {
                        float f = CheckedFloat(v, "CanvasScaler.scaleFactor");
                        // Tested after the conversion, so a positive number too small for a float,
                        // such as 1e-60, cannot get through as 0.
                        if (f <= 0) throw std::runtime_error("expected a number above 0");
                        s.scaleFactor = f;
                        if (auto* c = s.sceneObject()->GetComponent<Canvas>()) c->Refresh();
                      })
            .Method("ComputeScaleFactor", &CanvasScaler::ComputeScaleFactor));
}

void RegisterDeviceRows(script::Registry& r) {
  using engine::Screen;
  using engine::ScreenOrientation;
  // The orientation setter below accepts the numbers 1 to 5, so adding an orientation here means
  // widening that range too.
  r.Add(script::EnumBinding<ScreenOrientation>("ScreenOrientation")
            .Value("Portrait", ScreenOrientation::Portrait)
            .Value("PortraitUpsideDown", ScreenOrientation::PortraitUpsideDown)
            .Value("LandscapeLeft", ScreenOrientation::LandscapeLeft)
            .Value("LandscapeRight", ScreenOrientation::LandscapeRight)
            .Value("AutoRotation", ScreenOrientation::AutoRotation));
  // Screen has static members alone and no factory, so scripts use the class itself and never hold
  // an instance.
  r.Add(script::ClassBinding<Screen>("Screen")
            .StaticProperty("width", &Screen::width)
            .StaticProperty("height", &Screen::height)
            .StaticProperty("dpi", &Screen::dpi)
            .StaticProperty("safeArea", &Screen::safeArea)
            .StaticProperty("orientation", &Screen::orientation,
                            [](ScreenOrientation o) {
                              // The number is checked before the engine sees it, and 0 is refused
                              // because the range begins at 1. Unlike the canvas modes, the
                              // checked result is used here and cast back to the enum.
                              Screen::SetOrientation(static_cast<ScreenOrientation>(
                                  CheckedInt(static_cast<double>(static_cast<int>(o)), 1, 5, "Screen.orientation")));
                            })
            .Static("SetResolution",
                    [](double w, double h) {
                      // Both sizes are checked as the arguments are built, so a bad height stops
                      // the call before any change. A false result from the engine is turned into
                      // an error too.
                      if (!Screen::SetResolution(CheckedInt(w, 1, 16384, "Screen.SetResolution"),
                                                 CheckedInt(h, 1, 16384, "Screen.SetResolution")))
                        throw std::runtime_error("sizes must be 1 to 16384 pixels");
                    })
            .Static("ApplyDeviceProfile", [](std::string_view json) {
              std::string error;
              // A bad profile does not throw: the reason goes to the log and the script gets
              // false, so it can carry on and must test the result.
              if (Screen::ApplyDeviceProfile(json, &error)) return true;
              engine::Log::Errorf("Screen.ApplyDeviceProfile: {}", error);
              return false;
            }));
  using engine::Time;
  // Scripts can set three of these values, fixedDeltaTime, maximumDeltaTime and timeScale, each
  // within limits; the other clocks and counters are read-only.
  r.Add(script::ClassBinding<Time>("Time")
            .StaticProperty("deltaTime", &Time::deltaTime)
            .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
            .StaticProperty("time", &Time::time)
            .StaticProperty("timeAsDouble", &Time::timeAsDouble)
            .StaticProperty("unscaledTime", &Time::unscaledTime)
            .StaticProperty("fixedTime", &Time::fixedTime)
            .StaticProperty("fixedDeltaTime", &Time::fixedDeltaTime,
                            [](double s) {
                              float v = CheckedFloat(s, "Time.fixedDeltaTime");
                              // The limit is a float literal on purpose of matching v. A script's
                              // 0.0001 becomes a float slightly below the double 0.0001, so
                              // comparing with the double would refuse the very limit the message
                              // names. A step of 0 is kept out as well, since fixed steps that add
                              // no time could never catch up.
                              if (v < 0.0001f || v > 10) throw std::runtime_error("expected 0.0001 to 10 seconds");
                              Time::SetFixedDeltaTime(v);
                            })
            .StaticProperty("maximumDeltaTime", &Time::maximumDeltaTime,
                            [](double s) {
                              float v = CheckedFloat(s, "Time.maximumDeltaTime");
                              // The same limits and the same float comparison as for
                              // fixedDeltaTime, so both ends, 0.0001 and 10, are accepted.
                              if (v < 0.0001f || v > 10) throw std::runtime_error("expected 0.0001 to 10 seconds");
                              Time::SetMaximumDeltaTime(v);
                            })
            .StaticProperty("frameCount", &Time::frameCount)
            .StaticProperty("inFixedTimeStep", &Time::inFixedTimeStep)
            .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
            .StaticProperty("timeScale", &Time::timeScale, [](double s) {
              float v = CheckedFloat(s, "Time.timeScale");
              // Zero is allowed and stops scaled time, while a negative scale, which would run it
              // backwards, is refused.
              if (v < 0 || v > 100) throw std::runtime_error("expected 0 to 100");
              Time::SetTimeScale(v);
            }));
  // Layers are numbered 0 to 31, one for each bit of a 32-bit mask, which is why LayerToName
  // refuses other numbers.
  r.Add(script::ClassBinding<engine::LayerMask>("LayerMask")
            .Static("NameToLayer", [](std::string_view name) { return engine::LayerMask::NameToLayer(name); })
            .Static("LayerToName",
                    [](double layer) { return engine::LayerMask::LayerToName(CheckedInt(layer, 0, 31, "LayerMask.LayerToName")); })
            .Static("GetMask", [](const std::vector<std::string>& names) {
              // Starts with no layers and sets one bit per known name: names on layers 0 and 5
              // give 1 | 32 = 33. A name with a negative lookup result is skipped without an
              // error, a repeated name changes nothing, and an empty list gives 0. The shift uses
              // 1u so that layer 31 fits.
              uint32_t mask = 0;
              for (const auto& n : names)
                if (int l = engine::LayerMask::NameToLayer(n); l >= 0) mask |= 1u << l;
              // Widened to 64 bits so that layer 31 reads as 2147483648 and not as a negative
              // number. The casts in EngineExportsPhysics.cpp accept that form.
              return static_cast<int64_t>(mask);
            }));
  using engine::PlayerPrefs;
  // Each getter takes an optional fallback, and leaving it out means 0 for numbers and an empty
  // string for text. Save hands its result back to the script.
  r.Add(script::ClassBinding<PlayerPrefs>("PlayerPrefs")
            .Static("SetInt",
                    [](std::string_view key, double v) {
                      // The limits are those of a 32-bit int, written as doubles because the
                      // script's number is one; a double holds both exactly.
                      PlayerPrefs::SetInt(key, CheckedInt(v, -2147483648.0, 2147483647.0, "PlayerPrefs.SetInt"));
                    })
            .Static("GetInt", [](std::string_view key, std::optional<double> fallback) {
              // The fallback is checked before the lookup, so one outside the int range is an
              // error even when the key exists.
              return PlayerPrefs::GetInt(key, fallback ? CheckedInt(*fallback, -2147483648.0, 2147483647.0, "PlayerPrefs.GetInt") : 0);
            })
            .Static("SetFloat", [](std::string_view key, double v) { PlayerPrefs::SetFloat(key, CheckedFloat(v, "PlayerPrefs.SetFloat")); })
            .Static("GetFloat", [](std::string_view key, std::optional<float> fallback) {
              return PlayerPrefs::GetFloat(key, fallback.value_or(0.f));
            })
            .Static("SetString", [](std::string_view key, std::string_view v) { PlayerPrefs::SetString(key, v); })
            .Static("GetString", [](std::string_view key, std::optional<std::string> fallback) {
              return PlayerPrefs::GetString(key, fallback.value_or(std::string()));
            })
            .Static("HasKey", [](std::string_view key) { return PlayerPrefs::HasKey(key); })
            .Static("DeleteKey", [](std::string_view key) { PlayerPrefs::DeleteKey(key); })
            .Static("DeleteAll", [] { PlayerPrefs::DeleteAll(); })
            .Static("Save", [] { return PlayerPrefs::Save(); }));
}

}  // namespace

// The entry point for the scene rows. It adds the Graphic and Camera rows that RegisterRenderRows
// and RegisterPhysicsRows extend, so look at both before moving or splitting these calls.
void RegisterSceneRows(script::Registry& r) {
  RegisterTransformRows(r);
  RegisterViewRows(r);
  RegisterDeviceRows(r);
}

}  // namespace lua::engine_exports
