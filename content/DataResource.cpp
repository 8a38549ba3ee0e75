// Loading the eight data configuration lists.
#include "content/DataResource.h"

#include "boot/core/FirebaseManager.h"
#include "platform/engine/Log.h"

void DataResource::LoadDataConfig(std::function<void(bool)> callback) {
  // The count belongs to this call: two calls in flight each finish on their own.
  auto pending = std::make_shared<int>(static_cast<int>(kConfigNames.size()));
  // The count stands at eight before the first load is issued, so a load that completes at once
  // can't bring it to zero while others have yet to start.
  for (std::string_view name : kConfigNames) {
    std::string key = "Assets/DataConfig/" + std::string(name) + ".asset";
    engine::Log::Info("DataResource loading " + key);
    Tandem::FirebaseManager::Instance().CrashlyticsLog("DataResource loading " + key);
    AddressableLoader::LoadAsset<ResConfigList>(key, nullptr,
                                                [pending, callback, name = std::string(name)](std::shared_ptr<ResConfigList> list) {
                                                  if (!list) {
                                                    // Returning here skips the decrement: with one list
                                                    // of eight missing, the count stops at 1.
                                                    if (callback) callback(false);
                                                    return;
                                                  }
                                                  // Stored before the count goes down, so the
                                                  // callback(true) of the last arrival finds this
                                                  // call's lists already put in the map.
                                                  ConfigMap[name] = std::move(list);
                                                  if (--*pending == 0 && callback) callback(true);
                                                });
  }
}
