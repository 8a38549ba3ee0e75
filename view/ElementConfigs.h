// The design-time tables of element icons: the per-element display table (scale and offset by
// name) and the map from element names to resource names, with their JSON form as content data
// assets. Plain data; main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/AddressableLoader.h"
#include "platform/engine/Math.h"

namespace view {

struct ElementUIConfig {
  std::string name;
  float scale = 1;
  engine::Vector2 offset;  // at a 100 x 100 box
};

class ElementUIConfigList {
 public:
  std::vector<ElementUIConfig> Configs;

  // The first entry named exactly so; else the warning "piece config in ui not find:{0}" and
  // nothing.
  const ElementUIConfig* GetConfigByName(std::string_view elementName) const;
  // The same without the warning (the text builder asks for names a table need not list).
  const ElementUIConfig* Find(std::string_view elementName) const;

  // {"Configs":[{"name":"fire","scale":0.8,"offset":[0,4]}, ...]}; an entry's missing fields
  // keep their defaults. Numbers must be finite.
  static std::optional<ElementUIConfigList> Parse(std::string_view json, std::string* error);
};

struct ElementNameMapConfig {
  std::string elementName;
  std::string resourceName;
};

class ElementNameMapConfigList {
 public:
  std::vector<ElementNameMapConfig> Configs;

  // The resource name of the first entry for the element, else the element name itself.
  std::string GetResourceName(std::string_view elementName) const;

  // {"Configs":[{"elementName":"fire","resourceName":"icon_fire"}, ...]}
  static std::optional<ElementNameMapConfigList> Parse(std::string_view json, std::string* error);
};

// The design-time editor of the display table; at run time it does nothing.
class ElementUIConfigEditor {
 public:
  std::shared_ptr<ElementUIConfigList> ConfigList;
  std::string CurrentPiece;
};

}  // namespace view

template <>
struct AssetFrom<view::ElementUIConfigList> {
  static std::shared_ptr<view::ElementUIConfigList> Make(const catalog::AssetPtr& asset);
};
template <>
struct AssetFrom<view::ElementNameMapConfigList> {
  static std::shared_ptr<view::ElementNameMapConfigList> Make(const catalog::AssetPtr& asset);
};
