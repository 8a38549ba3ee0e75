// A direct reference to one content asset, by the GUID the catalogue gives it (what the
// editor stores in scenes and data assets).
#pragma once

#include <string>

struct AssetReference {
  std::string guid;
  bool RuntimeKeyIsValid() const { return !guid.empty(); }
};
