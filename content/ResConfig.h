// The data configuration's records: ResConfig (short name, content key, asset reference) and
// ResConfigList, a data asset holding them in authoring order (JSON form in docs/formats.md).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/AddressableLoader.h"
#include "content/AssetReference.h"

class ResConfig {
 public:
  std::string shortName;
  std::string fileKey;
  AssetReference assetReference;
  // Editor-time maintenance; nothing to do at run time (scripts may call them).
  void UpdateFileKey() {}
  void UpdateAssetReference() {}
};

class ResConfigList {
 public:
  // Authoring order; a null entry stands for an absent one and is passed over.
  std::vector<std::shared_ptr<ResConfig>> resConfigList;

  // The first entry whose fileKey, else whose shortName, equals name (exact); logs the warning
  // "no config for: " + name and gives null when none does.
  std::shared_ptr<ResConfig> GetConfig(std::string_view name) const;
  void GenShortNameToLuaFile() {}
  void UpdateAndDeleteNull() {}
  void UpdateFileKeys() {}
  void UpdateAssetReferences() {}

  // {"resConfigList":[{"shortName":..,"fileKey":..,"assetReference":"<guid>"}, null, ...]}
  static std::optional<ResConfigList> Parse(std::string_view json, std::string* error);
};

template <>
struct AssetFrom<ResConfigList> {
  static std::shared_ptr<ResConfigList> Make(const catalog::AssetPtr& asset);
};
