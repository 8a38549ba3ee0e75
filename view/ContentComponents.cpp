// Factories of the presentation components for scene and prefab files. Properties arrive as
// text (scalars in their JSON form, arrays and objects as JSON); a value of the wrong form fails
// the component with the property's name, so a typo in content is logged, never guessed at.
#include "view/ContentComponents.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "content/ContentAccess.h"
#include "platform/catalog/ContentSystem.h"
#include "platform/catalog/Prefab.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/JsonParse.h"
#include "platform/engine/Material.h"
#include "platform/engine/RectTransform.h"
#include "platform/engine/RenderPipeline.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/TextMesh.h"
#include "platform/engine/ui/Text.h"
#include "view/ElementConfigs.h"
#include "view/ElementText.h"
#include "view/GaussianBlur.h"
#include "view/UIOutline.h"

namespace view {
namespace {

using catalog::ComponentSpec;

// N finite numbers, from a JSON array of exactly N.
bool Floats(const ComponentSpec& spec, const char* name, float* out, size_t n, std::string* error) {
  const std::string* v = spec.Find(name);
  // An absent property counts as success and leaves out untouched, so the caller's default stands.
  // The other readers here follow the same rule.
  if (v == nullptr) return true;
  rapidjson::Document doc;
  std::string why;
  bool ok = engine::ParseJson(*v, doc, name, &why) && doc.IsArray() && doc.Size() == n;
  // The scratch array holds four values, so n must not exceed 4; callers here pass 2 or 4. Values
  // reach out only after the whole array has passed, so a bad third number does not leave the
  // first two changed.
  float parsed[4] = {};
  // Testing ok in the loop condition keeps doc from being indexed when the parse failed or the
  // size is wrong.
  for (rapidjson::SizeType i = 0; ok && i < n; ++i) {
    ok = doc[i].IsNumber() && std::isfinite(doc[i].GetDouble());
    if (ok) parsed[i] = float(doc[i].GetDouble());
  }
  if (!ok) {
    *error = fmt::format("{}.{} must be an array of {} numbers", spec.type, name, n);
    return false;
  }
  for (size_t i = 0; i < n; ++i) out[i] = parsed[i];
  return true;
}

// Reads a number with both bounds included, and writes out only when the text passes every check.
bool Number(const ComponentSpec& spec, const char* name, float& out, float min, float max, std::string* error) {
  const std::string* v = spec.Find(name);
  if (v == nullptr) return true;
  char* end = nullptr;
  double d = std::strtod(v->c_str(), &end);
  // strtod stops at the first character it cannot use, so "12px" ends after 12 and fails the end
  // test. Empty text would pass that test, as nothing is left over, and needs its own check. NaN
  // would slip through both range comparisons, which are false for it, so isfinite has to catch
  // it.
  if (end != v->c_str() + v->size() || v->empty() || !std::isfinite(d) || d < min || d > max) {
    *error = fmt::format("{}.{} must be a number from {} to {}", spec.type, name, min, max);
    return false;
  }
  out = float(d);
  return true;
}

bool Int(const ComponentSpec& spec, const char* name, int& out, int min, int max, std::string* error) {
  // Starting from the current value makes an absent property write back what was there. The detour
  // through float is exact for whole numbers up to 16777216 in magnitude, so keep values and
  // bounds within that.
  float f = float(out);
  if (!Number(spec, name, f, float(min), float(max), error)) return false;
  // A fraction is refused rather than rounded: 2.5 differs from its floor, 2, and fails.
  if (f != std::floor(f)) {
    *error = fmt::format("{}.{} must be a whole number from {} to {}", spec.type, name, min, max);
    return false;
  }
  out = int(f);
  return true;
}

bool Colour(const ComponentSpec& spec, const char* name, engine::Color& out, std::string* error) {
  // Seeded with the present colour because Floats leaves the array alone when the property is
  // absent. Components are not limited to 0 to 1, so larger finite values pass through.
  float c[4] = {out.r, out.g, out.b, out.a};
  if (!Floats(spec, name, c, 4, error)) return false;
  out = {c[0], c[1], c[2], c[3]};
  return true;
}

// A data asset of the content read now (a prefab's tables are part of the prefab); absent with
// the reason when the content has none or it does not parse.
template <typename T>
std::shared_ptr<T> Table(const std::string& key, std::string* error) {
  catalog::ContentSystem* cs = ContentAccess::Get();
  if (cs == nullptr) {
    *error = "no content to read " + key + " from";
    return nullptr;
  }
  // Loading and converting may throw; a std::exception becomes the error text here, so the
  // factories can report it the same way as a bad property.
  try {
    catalog::AssetPtr asset = cs->LoadAssetNow(key);
    if (!asset) {
      *error = "no data asset " + key;
      return nullptr;
    }
    auto table = AssetFrom<T>::Make(asset);
    cs->Release(asset->key);  // the table is a copy of its own
    return table;
  } catch (const std::exception& e) {
    *error = e.what();
    return nullptr;
  }
}

// {"type": "GaussianBlur", the settings' fields...}; the blur material by shader name.
bool AddFeature(engine::RenderPipeline& pipeline, const rapidjson::Value& v, std::string* error) {
  auto type = v.IsObject() ? v.FindMember("type") : v.MemberEnd();
  if (!v.IsObject() || type == v.MemberEnd() || !type->value.IsString()) {
    *error = "Camera.rendererFeatures: a feature has no type";
    return false;
  }
  if (std::string_view(type->value.GetString()) != "GaussianBlur") {
    *error = fmt::format("Camera.rendererFeatures: unknown feature \"{}\"", type->value.GetString());
    return false;
  }
  // The settings are repacked as a component spec so that the same readers check them, with errors
  // that begin with "GaussianBlur.", such as "GaussianBlur.blurSpread must be a number from 0 to
  // 64".
  ComponentSpec settings{"GaussianBlur", {}};
  for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
    if (m == type) continue;
    const auto& value = m->value;
    // Each value goes back to the text form the readers expect: true becomes "true", and a number
    // is printed from its double. Null, arrays and objects become "?", which Number cannot parse,
    // so a numeric setting of that kind fails instead of silently keeping its default. If a name
    // occurs twice, the later value replaces the earlier one.
    settings.props[m->name.GetString()] = value.IsString() ? std::string(value.GetString())
                                          : value.IsBool() ? std::string(value.GetBool() ? "true" : "false")
                                          : value.IsNumber() ? fmt::format("{}", value.GetDouble())
                                                             : std::string("?");
  }
  auto blur = std::make_shared<GaussianBlur>();
  auto& s = blur->settings;
  // The values are read straight into the new feature's settings, so absent ones keep the defaults
  // it was built with. The feature joins the pipeline only at the end, after the shader has been
  // found too.
  if (!Int(settings, "blurPasses", s.blurPasses, 0, GaussianBlur::BlurRenderPass::kMaxPasses, error) ||
      !Number(settings, "blurSpread", s.blurSpread, 0, 64, error) || !Int(settings, "downSample", s.downSample, 1, 64, error) ||
      !settings.ReadBool("copyToFramebuffer", s.copyToFramebuffer, error))
    return false;
  if (const std::string* target = settings.Find("targetName")) s.targetName = *target;
  const std::string* shaderName = settings.Find("blurMaterial");
  auto shader = engine::Shader::Find(shaderName ? *shaderName : "Hidden/GaussianBlur");
  if (!shader) {
    *error = fmt::format("GaussianBlur.blurMaterial: no shader \"{}\"", shaderName ? *shaderName : "Hidden/GaussianBlur");
    return false;
  }
  s.blurMaterial = std::make_shared<engine::Material>(shader, "GaussianBlur");
  pipeline.AddFeature(std::move(blur));
  return true;
}

bool MakeCamera(engine::SceneObject& o, const ComponentSpec& spec, std::string* error) {
  auto* camera = o.AddComponent<engine::Camera>();
  // The camera's own fields serve as defaults for absent properties. The lower bound of 0.001
  // keeps the orthographic size above zero, which matters to CameraDrag, as it divides by that
  // size.
  if (!spec.ReadBool("orthographic", camera->orthographic, error) ||
      !Number(spec, "orthographicSize", camera->orthographicSize, 0.001f, 1e6f, error) ||
      !Number(spec, "depth", camera->depth, -1e6f, 1e6f, error))
    return false;
  const std::string* features = spec.Find("rendererFeatures");
  // Without the property the camera's pipeline is left as it is, whereas an empty array still
  // installs a pipeline with no features.
  if (features == nullptr) return true;
  rapidjson::Document doc;
  if (!engine::ParseJson(*features, doc, "Camera.rendererFeatures", error)) return false;
  if (!doc.IsArray()) {
    *error = "Camera.rendererFeatures must be an array";
    return false;
  }
  // The pipeline is filled in array order and attached after the last feature succeeds, so one bad
  // feature leaves the camera's renderPipeline unchanged.
  auto pipeline = std::make_shared<engine::RenderPipeline>();
  for (const auto& f : doc.GetArray())
    if (!AddFeature(*pipeline, f, error)) return false;
  camera->renderPipeline = std::move(pipeline);
  return true;
}

bool MakeRect(engine::SceneObject& o, const ComponentSpec& spec, std::string* error) {
  // The rectangle is not added here: it already belongs to a UI object, and this factory only sets
  // its properties.
  engine::RectTransform* rt = o.rectTransform();
  if (rt == nullptr) {
    *error = "RectTransform needs a UI object (\"ui\": true)";
    return false;
  }
  float v[2];
  // Pairs a property name with the setter that takes it. A new two-number property needs just
  // another row in the list below, and rows are applied in list order, whatever the order in the
  // content.
  struct Field {
    const char* name;
    void (engine::RectTransform::*set)(engine::Vector2);
  };
  for (Field f : {Field{"anchorMin", &engine::RectTransform::SetAnchorMin}, Field{"anchorMax", &engine::RectTransform::SetAnchorMax},
                  Field{"pivot", &engine::RectTransform::SetPivot},
                  Field{"anchoredPosition", &engine::RectTransform::SetAnchoredPosition},
                  Field{"sizeDelta", &engine::RectTransform::SetSizeDelta}}) {
    // This test cannot be left to Floats, which reports success for an absent property without
    // writing v. The setter would then receive uninitialised numbers or those of the previous row:
    // a missing pivot would take the anchorMax values.
    if (spec.Find(f.name) == nullptr) continue;
    if (!Floats(spec, f.name, v, 2, error)) return false;
    (rt->*f.set)({v[0], v[1]});
  }
  return true;
}

bool MakeOutline(engine::SceneObject& o, const ComponentSpec& spec, std::string* error) {
  // Both properties are read into locals before the component is added, so a bad value leaves the
  // object without a half-configured outline. Left out, they give white and a width of 0.
  engine::Color colour{1, 1, 1, 1};
  int width = 0;
  if (!Colour(spec, "OutlineColor", colour, error) || !Int(spec, "OutlineWidth", width, 0, 1024, error)) return false;
  auto* fx = o.AddComponent<UIOutline>();
  fx->OutlineColor = colour;
  fx->OutlineWidth = width;
  return true;
}

bool MakeTextMesh(engine::SceneObject& o, const ComponentSpec& spec, std::string* error) {
  // These are the defaults for content that gives no value. As with the outline, every property is
  // checked before AddComponent.
  float size = 36;
  engine::Color colour{1, 1, 1, 1};
  bool wrap = true;
  if (!Number(spec, "fontSize", size, 1, 1000, error) || !Colour(spec, "color", colour, error) ||
      !spec.ReadBool("enableWordWrapping", wrap, error))
    return false;
  engine::TextAnchor anchor = engine::TextAnchor::UpperLeft;
  if (const std::string* a = spec.Find("alignment")) {
    // The position in this list is cast directly to TextAnchor, so the names must stay in the
    // order of the enum's values: "MiddleCenter" is at index 4 and becomes TextAnchor(4). The
    // match is exact, including case.
    static constexpr const char* kNames[] = {"UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter",
                                             "MiddleRight", "LowerLeft", "LowerCenter", "LowerRight"};
    auto it = std::find(std::begin(kNames), std::end(kNames), *a);
    if (it == std::end(kNames)) {
      *error = fmt::format("TextMeshUI.alignment: unknown \"{}\" (UpperLeft ... LowerRight)", *a);
      return false;
    }
    anchor = engine::TextAnchor(it - std::begin(kNames));
  }
  auto* text = o.AddComponent<engine::TextMeshUI>();
  text->SetAlignment(anchor);
  text->SetFontSize(size);
  text->SetColor(colour);
  text->SetEnableWordWrapping(wrap);
  if (const std::string* t = spec.Find("text")) text->SetText(*t);
  return true;
}

// After the text-mesh text on the same object, whose sprite set it builds.
bool MakeElementText(engine::SceneObject& o, const ComponentSpec& spec, std::string* error) {
  // Either table may stay null when its property is absent, but a key that is given must load, or
  // the component is not made. Both are loaded before the component is added.
  std::shared_ptr<ElementUIConfigList> display;
  std::shared_ptr<ElementNameMapConfigList> names;
  if (const std::string* key = spec.Find("ElementConfigList"))
    if (!(display = Table<ElementUIConfigList>(*key, error))) return false;
  if (const std::string* key = spec.Find("ElementNameMapConfigList"))
    if (!(names = Table<ElementNameMapConfigList>(*key, error))) return false;
  float scale = 1;
  int left = 0, right = 0, bottom = 0;
  if (!Number(spec, "SpriteScale", scale, 0, 100, error) || !Int(spec, "Left", left, -1000, 1000, error) ||
      !Int(spec, "Right", right, -1000, 1000, error) || !Int(spec, "Bottom", bottom, -1000, 1000, error))
    return false;
  auto* element = o.AddComponent<ElementText>();
  element->ElementConfigList = std::move(display);
  element->ElementNameMapConfigList = std::move(names);
  element->SpriteScale = scale;
  element->Left = left;
  element->Right = right;
  element->Bottom = bottom;
  return true;
}

}  // namespace

// Makes the file-local reader available to factories elsewhere, with the same rules for absent and
// malformed values.
bool ReadColour(const ComponentSpec& spec, const char* name, engine::Color& out, std::string* error) {
  return Colour(spec, name, out, error);
}

bool ReadCanvas(const ComponentSpec& spec, engine::Canvas& canvas, std::string* error) {
  if (const std::string* mode = spec.Find("renderMode")) {
    // The index becomes the RenderMode value, so this order must match the enum:
    // "ScreenSpaceCamera" is at index 1.
    static constexpr const char* kModes[] = {"ScreenSpaceOverlay", "ScreenSpaceCamera", "WorldSpace"};
    auto it = std::find(std::begin(kModes), std::end(kModes), *mode);
    if (it == std::end(kModes)) {
      *error = fmt::format("Canvas.renderMode: unknown \"{}\" (ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace)", *mode);
      return false;
    }
    canvas.renderMode = engine::RenderMode(it - std::begin(kModes));
  }
  return Int(spec, "sortingOrder", canvas.sortingOrder, -32768, 32767, error);
}

void RegisterContentComponents() {
  auto& factories = catalog::ComponentFactories::Instance();
  auto add = [&](const char* type, catalog::ComponentFactory f) {
    // The first registration of a type wins, so a factory meant to take the place of one of these
    // has to be registered before this function runs.
    if (factories.Find(type) == nullptr) factories.Register(type, std::move(f));
  };
  add("RectTransform", MakeRect);
  add("Camera", MakeCamera);
  add("UIOutline", MakeOutline);
  add("TextMeshUI", MakeTextMesh);
  add("ElementText", MakeElementText);
}

}  // namespace view
