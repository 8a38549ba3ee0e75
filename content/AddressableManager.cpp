// Content update routines over the content system.
#include "content/AddressableManager.h"

#include <cmath>

#include <fmt/format.h>

#include "content/ContentAccess.h"
#include "platform/catalog/ContentSystem.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

using engine::Log;

namespace {

const std::vector<std::string_view>& LabelsOf(AddressableKeyType type) {
  static const std::vector<std::string_view> all{AddressableLabel::Lua, AddressableLabel::Default,
                                                 AddressableLabel::MainToDownload, AddressableLabel::Event};
  static const std::vector<std::string_view> inPack{AddressableLabel::Lua, AddressableLabel::Default};
  static const std::vector<std::string_view> toDownload{AddressableLabel::MainToDownload, AddressableLabel::Event};
  static const std::vector<std::string_view> event{AddressableLabel::Event};
  static const std::vector<std::string_view> none;
  switch (type) {
    case AddressableKeyType::All: return all;
    case AddressableKeyType::InPack: return inPack;
    case AddressableKeyType::ToDownload: return toDownload;
    case AddressableKeyType::Event: return event;
  }
  return none;
}

// A size as the log shows it: whole numbers without a fraction.
std::string SizeText(double v) { return fmt::format("{}", v); }

}  // namespace

// The views point at string literals, so callers own nothing and may keep them.
std::string_view AddressableKeyTypeName(AddressableKeyType type) {
  switch (type) {
    case AddressableKeyType::All: return "All";
    case AddressableKeyType::InPack: return "InPack";
    case AddressableKeyType::ToDownload: return "ToDownload";
    case AddressableKeyType::Event: return "Event";
  }
  return "Unknown";
}

// Flattens the types into labels in first-seen order without repeats, so overlapping types are
// asked for once: {InPack, All} gives Lua, Default, MainToDownload, Event.
std::vector<std::string> AddressableManager::GetAddressableKeys(const std::vector<AddressableKeyType>& typeList) {
  std::vector<std::string> out;
  for (auto type : typeList)
    for (auto label : LabelsOf(type))
      if (std::find(out.begin(), out.end(), label) == out.end()) out.emplace_back(label);
  // An empty result is logged but still returned; callers get no other signal.
  if (out.empty()) Log::Error("Addressable invalid Keys!");
  return out;
}

// Each name keeps its trailing ", ", which the size log relies on as separator: "InPack, Event,
// size:0".
std::string AddressableManager::GetTypeListString(const std::vector<AddressableKeyType>& typeList) {
  std::string out;
  for (auto type : typeList) {
    out += AddressableKeyTypeName(type);
    out += ", ";
  }
  return out;
}

// Returns the number and writes its unit to the out parameter. The comparison is strict, so
// 1048576 bytes stay 1024 KB while 1572864 become 1.5 MB; MB is the largest unit. 1280 bytes are
// 1.25 KB, which rounds to 1.2.
double AddressableManager::GetFormatedDownloadSize(double sizeInBytes, std::string& unit) {
  unit = "KB";
  double v = sizeInBytes / 1024;
  if (v > 1024) {
    unit = "MB";
    v /= 1024;
  }
  // One decimal, halves to the even neighbour (the default rounding mode of nearbyint).
  return std::nearbyint(v * 10) / 10;
}

// Parameters are taken by value because the coroutine frame must own them across suspensions;
// references could dangle once the caller returns.
engine::Routine AddressableManager::GetDownloadSize(std::vector<AddressableKeyType> typeList, SizeCallback sizeCallback) {
  double total = 0;
  auto labels = GetAddressableKeys(typeList);
  catalog::ContentSystem* cs = ContentAccess::Get();
  std::shared_ptr<catalog::SizeOp> op;
  // Without a content system op stays null and counts below as a failed query.
  if (cs) {
    op = cs->GetDownloadSize(labels);
    co_await engine::WaitFor(op);
  }
  bool failed = !op || !op->succeeded();
  // -1 marks failure and keeps it apart from a true 0; TryDownload branches on exactly that
  // difference.
  if (failed) total = -1;
  total += failed ? 0 : static_cast<double>(op->bytes);
  Log::Info("AddressableManager download type:" + GetTypeListString(typeList) + "size:" + SizeText(total));
  if (sizeCallback) sizeCallback(total);
}

// Refreshes the catalogue if asked, queries the size, then downloads. Each way out reports through
// resultCallback once, if one was given.
engine::Routine AddressableManager::TryDownload(std::vector<AddressableKeyType> typeList, ResultCallback resultCallback,
                                                ProgressCallback downloadCallback, bool checkCatalog) {
  catalog::ContentSystem* cs = ContentAccess::Get();
  if (checkCatalog && cs) {
    Log::Info("AddressableManager Check Catalog");
    auto check = cs->CheckForCatalogUpdates();
    co_await engine::WaitFor(check);
    if (!check->succeeded()) {
      // No answer from the server: go on with the catalogue we have.
      Log::Warning("AddressableManager Check Catalog failed: " + check->error());
    } else if (!check->catalogs.empty()) {
      Log::Info("AddressableManager Update Catalog");
      auto update = cs->UpdateCatalogs(check->catalogs);
      co_await engine::WaitFor(update);
    }
  }
  Log::Info("AddressableManager TryDownload:" + GetTypeListString(typeList));
  double total = 0;
  // Capturing total by reference works because it lives in this coroutine's frame, which stays
  // suspended until the inner routine has called back.
  co_await GetDownloadSize(typeList, [&total](double size) { total = size; });
  if (total < 0) {
    // A size query that failed is a failure, not "nothing to download".
    Log::Error("AddressableManager download failed");
    if (resultCallback) resultCallback(false);
    co_return;
  }
  // Zero bytes count as success, and no download is started.
  if (total == 0) {
    Log::Info("AddressableManager nothing to download");
    if (resultCallback) resultCallback(true);
    co_return;
  }
  // Fetched again because frames may have passed since the first read, and the host can clear the
  // content system in between.
  cs = ContentAccess::Get();
  if (!cs) {
    Log::Error("AddressableManager download failed");
    if (resultCallback) resultCallback(false);
    co_return;
  }
  auto download = cs->DownloadDependencies(GetAddressableKeys(typeList));
  // Polls once per frame. Completion is tested before progress, so an operation that is already
  // done reports no progress, and callers can't count on a final full percentage.
  for (;;) {
    if (download->isDone()) {
      if (!download->succeeded()) {
        Log::Error("AddressableManager download failed");
        if (resultCallback) resultCallback(false);
      } else {
        Log::Info("AddressableManager download success");
        if (resultCallback) resultCallback(true);
      }
      co_return;
    }
    float percent = download->percent();
    if (downloadCallback) downloadCallback(percent, total);
    Log::Info(fmt::format("AddressableManager download percent:{}", percent));
    // Gives control back to the frame loop; without it this loop would block the main thread.
    co_await engine::NextFrame();
  }
}

// With no current engine nothing starts and the callback is not called.
void AddressableManager::StartGetDownloadSize(std::vector<AddressableKeyType> typeList, SizeCallback sizeCallback) {
  if (auto* e = engine::Engine::Current()) e->routines().Start(GetDownloadSize(std::move(typeList), std::move(sizeCallback)));
}

void AddressableManager::StartTryDownload(std::vector<AddressableKeyType> typeList, ResultCallback resultCallback,
                                          ProgressCallback downloadCallback, bool checkCatalog) {
  if (auto* e = engine::Engine::Current())
    e->routines().Start(TryDownload(std::move(typeList), std::move(resultCallback), std::move(downloadCallback), checkCatalog));
}

// Passing this ties the routine to the component, unlike the static form, which starts it without
// an owner.
void AddressableManager::GetDownloadSizeAsync(std::vector<AddressableKeyType> typeList, SizeCallback callback) {
  engine().routines().Start(GetDownloadSize(std::move(typeList), std::move(callback)), this);
}

void AddressableManager::TryDownloadAsync(std::vector<AddressableKeyType> typeList, ResultCallback resultCallback,
                                          ProgressCallback downloadCallback, bool checkCatalog) {
  engine().routines().Start(TryDownload(std::move(typeList), std::move(resultCallback), std::move(downloadCallback), checkCatalog),
                            this);
}
