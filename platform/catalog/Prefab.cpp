// Object trees from JSON into engine objects.
#include "platform/catalog/Prefab.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/engine/Engine.h"
#include "platform/engine/JsonParse.h"
#include "platform/engine/Log.h"

namespace catalog {

// Turns JSON text into ObjectSpec and SceneSpec values, then ObjectSpec trees into engine objects.
// ParsePrefab and ParseScene hand the parsed document to ParseNode, which recurses through the
// children and enforces the depth and node limits; no engine object exists in that phase.
// BuildObject then walks a spec and looks up each component type in the ComponentFactories
// singleton, so factories must be registered before a build. Component properties stay text until
// a factory reads them. A parse error rejects the whole document, while a component that cannot be
// made costs only a warning.
const std::string* ComponentSpec::Find(const std::string& name) const {
  auto it = props.find(name);
  return it == props.end() ? nullptr : &it->second;
}

// An absent property counts as success, so the caller's default in out survives. The match is
// exact: "True" or "1" fails. The error pointer is written without a null test, so callers must
// pass one.
bool ComponentSpec::ReadBool(const std::string& name, bool& out, std::string* error) const {
  const std::string* v = Find(name);
  if (v == nullptr) return true;
  if (*v != "true" && *v != "false") {
    *error = fmt::format("{}.{} must be true or false", type, name);
    return false;
  }
  out = *v == "true";
  return true;
}

namespace {

using Value = rapidjson::Value;

// The length must match n exactly. Elements ahead of a bad one are already written when this
// returns false, so callers use out only on true.
bool ReadFloats(const Value& v, float* out, size_t n) {
  if (!v.IsArray() || v.Size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!v[static_cast<rapidjson::SizeType>(i)].IsNumber()) return false;
    out[i] = static_cast<float>(v[static_cast<rapidjson::SizeType>(i)].GetDouble());
  }
  return true;
}

// Strings lose their quotes, so the number 12 and the string "12" both become 12 and a factory
// cannot tell them apart. An array [1, 2] becomes the text [1,2].
std::string ToJson(const Value& v) {
  if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  v.Accept(w);
  return std::string(buf.GetString(), buf.GetSize());
}

// depth counts levels along one path, while nodes is shared by reference across the whole
// recursion. Absent keys keep the ObjectSpec defaults and unknown keys are ignored. On false, out
// may be half filled and must be dropped; error must not be null.
bool ParseNode(const Value& v, ObjectSpec& out, int depth, size_t& nodes, std::string* error) {
  // The root has depth 0, so depth 64 still passes and 65 fails. Testing before descending further
  // keeps the recursion's stack use bounded.
  if (depth > kMaxPrefabDepth) {
    *error = fmt::format("object tree deeper than {}", kMaxPrefabDepth);
    return false;
  }
  if (++nodes > kMaxPrefabNodes) {
    *error = fmt::format("object tree has more than {} objects", kMaxPrefabNodes);
    return false;
  }
  if (!v.IsObject()) {
    *error = "an object of the tree is not a JSON object";
    return false;
  }
  for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
    std::string_view key(it->name.GetString(), it->name.GetStringLength());
    const Value& m = it->value;
    bool ok = true;
    if (key == "name") {
      ok = m.IsString();
      if (ok) out.name = m.GetString();
    } else if (key == "active") {
      ok = m.IsBool();
      if (ok) out.active = m.GetBool();
    } else if (key == "ui") {
      ok = m.IsBool();
      if (ok) out.ui = m.GetBool();
    } else if (key == "tag") {
      ok = m.IsString();
      if (ok) out.tag = m.GetString();
    } else if (key == "layer") {
      // IsInt comes first because GetInt may only be called on an integer. 31 passes, 32 and 2.0
      // do not.
      ok = m.IsInt() && m.GetInt() >= 0 && m.GetInt() <= 31;
      if (ok) out.layer = m.GetInt();
    } else if (key == "position") {
      float f[3];
      ok = ReadFloats(m, f, 3);
      if (ok) out.position = {f[0], f[1], f[2]};
    } else if (key == "rotation") {
      float f[4];
      ok = ReadFloats(m, f, 4);
      if (ok) out.rotation = engine::Quaternion{f[0], f[1], f[2], f[3]};
    } else if (key == "scale") {
      float f[3];
      ok = ReadFloats(m, f, 3);
      if (ok) out.scale = {f[0], f[1], f[2]};
    } else if (key == "components") {
      ok = m.IsArray();
      for (rapidjson::SizeType i = 0; ok && i < m.Size(); ++i) {
        const Value& c = m[i];
        auto type = c.IsObject() ? c.FindMember("type") : Value().MemberEnd();
        if (!c.IsObject() || type == c.MemberEnd() || !type->value.IsString()) {
          *error = fmt::format("component #{} of \"{}\" has no type", i, out.name);
          return false;
        }
        ComponentSpec spec{type->value.GetString(), {}};
        // Each member but the type entry becomes a property: {"type":"T","range":5,"on":true}
        // gives range="5" and on="true". A repeated property name keeps its last value.
        for (auto p = c.MemberBegin(); p != c.MemberEnd(); ++p)
          if (p != type) spec.props[p->name.GetString()] = ToJson(p->value);
        out.components.push_back(std::move(spec));
      }
    } else if (key == "children") {
      ok = m.IsArray();
      for (rapidjson::SizeType i = 0; ok && i < m.Size(); ++i) {
        ObjectSpec child;
        // The nested call has already set the error, so returning here keeps the generic message
        // below from overwriting it.
        if (!ParseNode(m[i], child, depth + 1, nodes, error)) return false;
        out.children.push_back(std::move(child));
      }
    }
    if (!ok) {
      *error = fmt::format("field \"{}\" of \"{}\" has the wrong form", key, out.name);
      return false;
    }
  }
  return true;
}

// The nesting cap also bounds the recursive walks below (component properties are re-encoded).
bool ParseDoc(std::string_view json, rapidjson::Document& doc, std::string* error) {
  return engine::ParseJson(json, doc, "not JSON", error);
}

}  // namespace

std::optional<ObjectSpec> ParsePrefab(std::string_view json, std::string* error) {
  std::string scratch;
  // ParseNode writes through error unconditionally; the scratch string lets callers pass null.
  if (!error) error = &scratch;
  rapidjson::Document doc;
  if (!ParseDoc(json, doc, error)) return std::nullopt;
  ObjectSpec spec;
  size_t nodes = 0;
  if (!ParseNode(doc, spec, 0, nodes, error)) return std::nullopt;
  return spec;
}

std::optional<SceneSpec> ParseScene(std::string_view json, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  rapidjson::Document doc;
  if (!ParseDoc(json, doc, error)) return std::nullopt;
  if (!doc.IsObject() || !doc.HasMember("name") || !doc["name"].IsString() || doc["name"].GetStringLength() == 0) {
    *error = "scene has no name";
    return std::nullopt;
  }
  SceneSpec scene;
  scene.name = doc["name"].GetString();
  if (doc.HasMember("objects")) {
    const Value& objs = doc["objects"];
    if (!objs.IsArray()) {
      *error = "scene objects must be an array";
      return std::nullopt;
    }
    // One counter serves all roots, so the node limit applies to the scene's total, while each
    // root starts again at depth 0. A scene without "objects" is valid and empty.
    size_t nodes = 0;
    for (const auto& o : objs.GetArray()) {
      ObjectSpec spec;
      if (!ParseNode(o, spec, 0, nodes, error)) return std::nullopt;
      scene.objects.push_back(std::move(spec));
    }
  }
  return scene;
}

ComponentFactories& ComponentFactories::Instance() {
  // Built on the first call, so code registering factories during static initialisation still
  // finds a constructed registry.
  static ComponentFactories instance;
  return instance;
}

// Registering a type again replaces its factory.
void ComponentFactories::Register(std::string type, ComponentFactory factory) { m_factories[std::move(type)] = std::move(factory); }

// The map's transparent comparator allows the lookup without making a std::string. The returned
// pointer survives later registrations of other types, since map nodes do not move.
const ComponentFactory* ComponentFactories::Find(std::string_view type) const {
  auto it = m_factories.find(type);
  return it == m_factories.end() ? nullptr : &it->second;
}

namespace {

// Returns its object still inactive even when spec.active is set; the caller applies that flag,
// the parent's call for a child and BuildObject for the root.
engine::SceneObject* BuildInactive(engine::Engine& engine, const ObjectSpec& spec, engine::SceneObject* parent,
                                   std::string_view origin) {
  engine::SceneObject* o = spec.ui ? engine.CreateUIObject(spec.name, parent) : engine.CreateObject(spec.name, parent);
  // Must precede the component loop, so that factories add to an inactive object.
  o->SetActive(false);
  if (!spec.tag.empty()) o->SetTag(spec.tag);
  o->SetLayer(spec.layer);
  o->transform()->SetLocalPosition(spec.position);
  o->transform()->SetLocalRotation(spec.rotation);
  o->transform()->SetLocalScale(spec.scale);
  for (const auto& c : spec.components) {
    const ComponentFactory* f = ComponentFactories::Instance().Find(c.type);
    std::string error;
    if (!f) {
      engine::Log::Warningf("content: {}: object \"{}\" has unknown component type \"{}\" (skipped)", origin, spec.name, c.type);
    } else if (!(*f)(*o, c, &error)) {
      engine::Log::Warningf("content: {}: component \"{}\" of \"{}\" not made: {}", origin, c.type, spec.name, error);
    }
  }
  // Children come after the components, so a factory runs before its object has any of the spec's
  // children.
  for (const auto& child : spec.children) {
    engine::SceneObject* c = BuildInactive(engine, child, o, origin);
    if (child.active) c->SetActive(true);  // the parent is inactive: nothing wakes yet
  }
  return o;
}

}  // namespace

engine::SceneObject* BuildObject(engine::Engine& engine, const ObjectSpec& spec, engine::SceneObject* parent,
                                 std::string_view origin) {
  engine::SceneObject* root = BuildInactive(engine, spec, parent, origin);
  // This one switch wakes the finished tree; descendants marked inactive stay off, and an inactive
  // root is returned asleep for the caller to activate.
  if (spec.active) root->SetActive(true);
  return root;
}

}  // namespace catalog
