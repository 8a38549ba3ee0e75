// Content updates for scripts: key types turned into labels, download sizes, downloads with a
// progress report, optional catalogue refresh, and byte counts formatted for display. A
// long-lived component (SingletonInSceneDontDestroy); its routines advance in the frame loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/core/Singleton.h"
#include "platform/engine/Routine.h"

enum class AddressableKeyType : int32_t { All = 0, InPack = 1, ToDownload = 2, Event = 3 };

std::string_view AddressableKeyTypeName(AddressableKeyType type);

struct AddressableLabel {
  static constexpr std::string_view Default = "Default";
  static constexpr std::string_view MainToDownload = "MainToDownload";
  static constexpr std::string_view Event = "Event";
  static constexpr std::string_view Lua = "Lua";
};

class AddressableManager : public SingletonInSceneDontDestroy<AddressableManager> {
 public:
  static constexpr std::string_view kSingletonName = "AddressableManager";
  using SizeCallback = std::function<void(double)>;
  using ResultCallback = std::function<void(bool)>;
  using ProgressCallback = std::function<void(float, double)>;

  inline static bool bNeedAllRes = false;

  static std::string GetAddressableLuaKey() { return std::string(AddressableLabel::Lua); }
  static std::vector<std::string> GetAddressableKeys(const std::vector<AddressableKeyType>& typeList);
  static std::string GetTypeListString(const std::vector<AddressableKeyType>& typeList);
  static double GetFormatedDownloadSize(double sizeInBytes, std::string& unit);

  // Routines; the static forms run unbound on the engine's routines.
  static engine::Routine GetDownloadSize(std::vector<AddressableKeyType> typeList, SizeCallback sizeCallback);
  static engine::Routine TryDownload(std::vector<AddressableKeyType> typeList, ResultCallback resultCallback,
                                     ProgressCallback downloadCallback, bool checkCatalog);
  // Starts them (what scripts call): unbound for the statics, on this component for the instance forms.
  static void StartGetDownloadSize(std::vector<AddressableKeyType> typeList, SizeCallback sizeCallback);
  static void StartTryDownload(std::vector<AddressableKeyType> typeList, ResultCallback resultCallback,
                               ProgressCallback downloadCallback, bool checkCatalog);
  void GetDownloadSizeAsync(std::vector<AddressableKeyType> typeList, SizeCallback callback);
  void TryDownloadAsync(std::vector<AddressableKeyType> typeList, ResultCallback resultCallback,
                        ProgressCallback downloadCallback, bool checkCatalog);

  std::string TypeName() const override { return "AddressableManager"; }
};
