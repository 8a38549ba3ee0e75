// Stand-in of the phone's rewarded-video ad SDK: integration check, engine plug-in version,
// init with the app key, availability, show, pause, and the whole listener set (opened,
// closed, availability changed, started, ended, rewarded, show failed, clicked). Availability
// changes and show sequences come from tests or an SDK scenario; without one the video is
// available one frame after init and a show plays opened, started, ended, rewarded, closed.
// Callbacks run on the thread and after the frames each step names. Any thread (one mutex).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/CallbackScheduler.h"

namespace services {

struct AdPlacement {
  std::string name = "DefaultRewardedVideo";
  std::string rewardName = "Virtual Item";
  int rewardAmount = 1;
};

struct AdError {
  int code = 0;
  std::string description;
};

// The listener set, in the order the manager subscribes them.
struct RewardedAdListener {
  std::function<void()> opened;
  std::function<void()> closed;
  std::function<void(bool available)> availabilityChanged;
  std::function<void()> started;
  std::function<void()> ended;
  std::function<void(const AdPlacement&)> rewarded;
  std::function<void(const AdError&)> showFailed;
  std::function<void(const AdPlacement&)> clicked;
};

// One callback of a show, or a spontaneous availability change.
struct AdStep {
  enum class Kind { Opened, Closed, Available, Unavailable, Started, Ended, Rewarded, ShowFailed, Clicked };
  Kind kind = Kind::Opened;
  AdPlacement placement;  // rewarded, clicked
  AdError error;          // show failed
  Timing timing;          // after the previous step of its sequence
};

class RewardedAds {
 public:
  static constexpr const char* kPluginVersion = "7.2.1-gorse";

  static RewardedAds& Instance();

  void ValidateIntegration();
  std::string PluginVersion() const;
  // The app key is a credential: kept for tests to compare, never logged.
  void Init(const std::string& appKey);
  void SetListener(RewardedAdListener listener);
  bool IsAvailable() const;
  // Plays the next queued show sequence; with no video available, reports show failed.
  void ShowRewardedVideo(const std::string& placement = {});
  void OnApplicationPause(bool paused);

  // Driving.
  void QueueShow(std::vector<AdStep> steps);
  // Availability changes after init, each timed after the previous one; replaces the default.
  void SetAvailabilityTimeline(std::vector<AdStep> steps);
  // Runs steps at once as a sequence (a test's faulty SDK, callbacks after shutdown...).
  void Play(const std::vector<AdStep>& steps);
  static std::vector<AdStep> DefaultShow();

  // Journal for tests.
  std::optional<std::string> appKey() const;
  bool integrationValidated() const;
  std::vector<bool> pauses() const;
  int showsRequested() const;

  void Reset();

 private:
  void Deliver(const AdStep& step);

  mutable std::mutex m_mutex;
  std::shared_ptr<const RewardedAdListener> m_listener;  // guarded; replaced whole
  std::optional<std::string> m_appKey;                   // guarded
  bool m_validated = false;                              // guarded
  bool m_available = false;                              // guarded
  std::deque<std::vector<AdStep>> m_shows;               // guarded
  std::optional<std::vector<AdStep>> m_timeline;         // guarded
  std::vector<bool> m_pauses;                            // guarded (bounded)
  int m_showsRequested = 0;                              // guarded
};

}  // namespace services
