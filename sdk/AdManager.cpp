// Rewarded videos through the ad SDK stand-in.
#include "sdk/AdManager.h"

#include <fmt/format.h>

#include "boot/core/Settings.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/SceneObject.h"
#include "platform/services/RewardedAds.h"
#include "sdk/LogMask.h"

namespace Tandem {

namespace {

using engine::Log;
using services::RewardedAds;

constexpr std::string_view kDefaultAppKey = "8e0c5a1f";  // ours: the maker's key is a setting

// Exactly eight characters, and capitals are refused: "0a1b2c3d" passes, "0A1B2C3D" does not.
bool IsAppKey(std::string_view key) {
  if (key.size() != 8) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// The state exists from construction on, so handlers can be added and the status read before Init
// has run.
AdManager::AdManager() : m_state(std::make_shared<State>()) {}

AdManager::~AdManager() = default;

AdManager* AdManager::Instance() {
  if (AdManager* live = s_instance.get()) return live;
  engine::Engine* e = engine::Engine::Current();
  if (e == nullptr) return nullptr;
  engine::SceneObject* o = e->CreateObject(std::string(kObjectName));
  e->scenes().DontDestroyOnLoad(o);
  AdManager* made = o->AddComponent<AdManager>();
  // Registered before Init runs, so a call to Instance from within Init would find this component
  // instead of making a second one.
  s_instance = engine::Ref<AdManager>(made);
  made->Init();
  return made;
}

void AdManager::Init() {
  RewardedAds& sdk = RewardedAds::Instance();
  Log::Info("AdManager Init: validating the ad integration");
  sdk.ValidateIntegration();
  Log::Infof("AdManager: ad SDK engine plug-in version {}", sdk.PluginVersion());
  Log::Info("AdManager: initialising the ad SDK");
  std::string key = Settings::Instance().GetSecret(kAppKeySetting, kDefaultAppKey);
  if (!IsAppKey(key)) {
    // Named, never shown: the value is a credential.
    Log::Errorf("AdManager: setting {} must be 8 lower-case hexadecimal characters; the built-in key is used",
                kAppKeySetting);
    key = kDefaultAppKey;
  }
  sdk.Init(key);
  // Hands over the shared state only; the listener never refers to the component itself.
  Subscribe(m_state);
}

void AdManager::Subscribe(const std::shared_ptr<State>& state) {
  // Callbacks hold the state, not the component: one still running after the manager is gone
  // finds a live state and raises to whoever still listens.
  std::weak_ptr<State> weak = state;
  // Wraps a handler so that it runs only while the state can still be locked. The strong reference
  // lasts for that one call, and once the last owner is gone the callback does nothing.
  auto with = [weak](auto f) {
    return [weak, f](auto&&... args) {
      if (auto s = weak.lock()) f(*s, args...);
    };
  };
  services::RewardedAdListener l;
  // Opened, started, ended, rewarded and clicked each overwrite the status without looking at the
  // old one, so a close reports whichever arrived last.
  l.opened = with([](State& s) {
    Log::Info("AdManager: rewarded video opened");
    std::lock_guard lock(s.mutex);
    s.status = RVShowStatus::Open;
  });
  l.closed = with([](State& s) {
    Log::Info("AdManager: rewarded video closed");
    // Filled under the lock but raised after it is released: a handler may call ShowRV, adReward
    // or message, which take the same non-recursive mutex and would otherwise deadlock.
    auto record = std::make_shared<AdCloseEventArgs>();
    {
      std::lock_guard lock(s.mutex);
      // One close per show: a repeated close of the same show would hand scripts a second
      // reward record.
      if (!s.showing) {
        Log::Warning("AdManager: a close without a show in progress is ignored");
        return;
      }
      s.showing = false;
      // The enum's number goes out as it is: 4 for Reward, -2 for Failed_UnOpen.
      record->Reward = static_cast<int32_t>(s.status);
      record->Message = s.message;
    }
    if (s.onAdClose.HasHandler()) s.onAdClose.Raise(record);
  });
  l.availabilityChanged = with([](State& s, bool available) {
    Log::Infof("AdManager: rewarded video availability {}", available);
    // Stored before the event is raised, so a handler that asks IsRVReady does not see the value
    // from before this change. The release store pairs with the acquire load in bAdReady.
    s.ready.store(available, std::memory_order_release);
    auto record = std::make_shared<AdReadyEventArgs>();
    record->Ready = available;
    if (s.onAdReady.HasHandler()) s.onAdReady.Raise(record);
  });
  l.started = with([](State& s) {
    Log::Info("AdManager: rewarded video started");
    std::lock_guard lock(s.mutex);
    s.status = RVShowStatus::Start;
  });
  l.ended = with([](State& s) {
    Log::Info("AdManager: rewarded video ended");
    std::lock_guard lock(s.mutex);
    s.status = RVShowStatus::End;
  });
  l.rewarded = with([](State& s, const services::AdPlacement& p) {
    Log::Infof("AdManager: rewarded {} {}", p.rewardAmount, Clip(p.rewardName, 128));
    std::lock_guard lock(s.mutex);
    s.status = RVShowStatus::Reward;
  });
  l.showFailed = with([](State& s, const services::AdError& e) {
    Log::Infof("AdManager: show failed, code {}: {}", e.code, Clip(e.description));
    std::lock_guard lock(s.mutex);
    // The one transition that looks at where the show had got to.
    s.status = s.status == RVShowStatus::Init   ? RVShowStatus::Failed_UnOpen
               : s.status == RVShowStatus::Open ? RVShowStatus::Failed_UnStart
                                                : RVShowStatus::Failed_Other;
    // Description "Timeout" with code 7 reads "Timeout(7).". No event is raised here; the close
    // callback copies this text and the status into its record.
    s.message = fmt::format("{}({}).", e.description, e.code);
  });
  l.clicked = with([](State& s, const services::AdPlacement& p) {
    Log::Infof("AdManager: rewarded video clicked ({})", Clip(p.rewardName, 128));
    std::lock_guard lock(s.mutex);
    s.status = RVShowStatus::Click;
  });
  // Installed in one go, after the last callback is set.
  RewardedAds::Instance().SetListener(std::move(l));
}

bool AdManager::IsRVReady() const { return bAdReady(); }

// The reset, the readiness check and the mark of a running show share one lock, so a callback
// cannot write a status between them.
bool AdManager::ShowRV() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->status = RVShowStatus::Init;
    m_state->message.clear();
    if (!bAdReady()) return false;
    // Set before the SDK is asked, so that a close arriving at once is accepted and not taken for
    // a stray one.
    m_state->showing = true;
  }
  Log::Info("AdManager c# ShowRV ");
  // Called without the lock, since a callback made from inside this call would need the same
  // mutex.
  RewardedAds::Instance().ShowRewardedVideo();
  return true;
}

// Status and message are read under separate locks here, so a callback may fall between the two
// calls; the close record holds a matching pair.
RVShowStatus AdManager::adReward() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->status;
}

std::string AdManager::message() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->message;
}

void AdManager::OnApplicationPause(bool paused) {
  Log::Infof("AdManager OnApplicationPause {}", paused);
  RewardedAds::Instance().OnApplicationPause(paused);
}

// Only the registered component clears the listener. Another one being destroyed must not cut off
// the callbacks of the live manager.
void AdManager::OnDestroy() {
  if (s_instance.get() == this) {
    s_instance.reset();
    RewardedAds::Instance().SetListener({});
  }
}

}  // namespace Tandem
