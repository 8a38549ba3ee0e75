// Rewarded videos: initialises the ad SDK (platform/services stand-in), tracks availability,
// starts a show when a script asks, follows the show through the SDK's callbacks as an
// RVShowStatus and raises the outcome on OnAdClose when the ad closes. The SDK calls back on
// its own threads: the status, the failure message and the availability live in one shared
// state (status and message under one lock, so a close reads a consistent pair; the flag
// atomic), which a callback still in flight keeps alive after the manager is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "sdk/SdkEvent.h"
#include "sdk/SdkEventArgs.h"

namespace Tandem {

enum class RVShowStatus : int32_t {
  Init = 0,
  Open = 1,
  Start = 2,
  End = 3,
  Reward = 4,
  Click = 5,
  Failed_UnOpen = -2,
  Failed_UnStart = -1,
  Failed_Other = 100,
};

// Not copied by Instantiate (left out with a warning): the one owner of the ad SDK's state.
class AdManager final : public engine::Component {
 public:
  static constexpr std::string_view kObjectName = "AdManagerGo";
  // The app key at the ad service: 8 lower-case hexadecimal characters (a credential).
  static constexpr std::string_view kAppKeySetting = "ADS_APP_KEY";

  // Main thread. Made on first access and again after it was destroyed: "AdManagerGo",
  // surviving scene changes, with Init run. Null without a running engine.
  static AdManager* Instance();

  AdManager();
  ~AdManager() override;

  void Init();
  bool IsRVReady() const;
  // Resets the status to Init and the message to empty in every case; false (and nothing
  // raised) when no video is ready, else asks the SDK to show one.
  bool ShowRV();

  SdkEvent<std::shared_ptr<AdReadyEventArgs>>& OnAdReady() { return m_state->onAdReady; }
  SdkEvent<std::shared_ptr<AdCloseEventArgs>>& OnAdClose() { return m_state->onAdClose; }

  RVShowStatus adReward() const;
  std::string message() const;
  bool bAdReady() const { return m_state->ready.load(std::memory_order_acquire); }

  std::string TypeName() const override { return "AdManager"; }

 protected:
  void OnApplicationPause(bool paused) override;
  void OnDestroy() override;

 private:
  struct State {
    SdkEvent<std::shared_ptr<AdReadyEventArgs>> onAdReady{SdkEvent<std::shared_ptr<AdReadyEventArgs>>::Start::WithNoOp};
    SdkEvent<std::shared_ptr<AdCloseEventArgs>> onAdClose{SdkEvent<std::shared_ptr<AdCloseEventArgs>>::Start::WithNoOp};
    std::atomic<bool> ready{false};
    mutable std::mutex mutex;
    RVShowStatus status = RVShowStatus::Init;  // guarded
    std::string message;                      // guarded
    bool showing = false;                     // guarded: a show was asked for and has not closed
  };
  static void Subscribe(const std::shared_ptr<State>& state);

  std::shared_ptr<State> m_state;
  inline static engine::Ref<AdManager> s_instance;
};

}  // namespace Tandem
