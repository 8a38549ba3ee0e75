// AssetRefContainer: one asset reference placed in the scene, read and written by scripts so
// that they can load the asset through the asset loader.
#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"

// A reference to a content asset by its key (what the asset loader loads).
struct AssetRef {
  std::string key;
  bool RuntimeKeyIsValid() const { return !key.empty(); }
};

// Copied by Instantiate with its key.
class AssetRefContainer : public engine::Cloneable<AssetRefContainer> {
 public:
  AssetRef assetRef;
  std::string TypeName() const override { return "AssetRefContainer"; }
};
