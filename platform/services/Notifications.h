// Stand-in of the phone's local-notification scheduler: channels registered once, notifications
// made, scheduled, cancelled and shown. Everything is inspectable (times, titles, icons,
// channels); tests deliver what is due at a time they choose, and can make a call fail once.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/Component.h"

namespace services {

class NotificationsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ChannelImportance { Low, Default, High };
enum class LockScreenVisibility { Private, Public, Secret };
enum class NotificationStyle { None, Popup };

struct NotificationChannel {
  std::string id;
  std::string name;
  std::string description;
  NotificationStyle style = NotificationStyle::Popup;
  bool showsBadge = true;
  bool enableLights = false;
  bool enableVibration = true;
  ChannelImportance importance = ChannelImportance::Default;
  LockScreenVisibility lockScreenVisibility = LockScreenVisibility::Public;
  std::vector<int64_t> vibrationPattern;  // empty: the phone's default
};

using NotificationClock = std::chrono::system_clock;

struct Notification {
  int32_t id = 0;  // given when scheduled
  std::string title;
  std::string body;
  std::optional<NotificationClock::time_point> deliveryTime;
  std::string largeIcon;
  std::string smallIcon;
  bool shouldAutoCancel = true;
  std::string channelId;  // "" delivers on the first registered channel
};

class Notifications {
 public:
  static constexpr size_t kMaxScheduled = 500;  // what the phone keeps pending for one app
  static constexpr size_t kMaxDisplayed = 64;   // shown ones beyond this drop the oldest

  static Notifications& Instance();

  // --- the scheduler's surface ---
  // Once per app run; ids must be non-empty and distinct. A second call is refused.
  void Initialize(const std::vector<NotificationChannel>& channels);
  // A blank notification to fill in; nothing before Initialize.
  std::optional<Notification> CreateNotification();
  // Checks and keeps it: title and body non-empty, a delivery time, a known channel if named,
  // room left. Returns the id it is known by.
  int32_t Schedule(const Notification& notification);
  void CancelAllNotifications();
  void DismissAllNotifications();

  // --- the test side ---
  // Moves every scheduled notification due at `now` to the shown list, in time order; returns
  // how many.
  size_t DeliverDue(NotificationClock::time_point now);
  // The next call of that name ("Initialize", "CreateNotification", "Schedule",
  // "CancelAllNotifications", "DismissAllNotifications") throws.
  void FailNext(const std::string& call, const std::string& message);

  bool initialized() const;
  std::vector<NotificationChannel> channels() const;
  std::vector<Notification> scheduled() const;  // by delivery time, then id
  std::vector<Notification> displayed() const;  // in delivery order; channelId resolved
  int initializeCalls() const;
  void Reset();

 private:
  void MaybeFail(const char* call);  // m_mutex held

  mutable std::mutex m_mutex;
  bool m_initialized = false;
  int m_initializeCalls = 0;
  std::vector<NotificationChannel> m_channels;
  std::vector<Notification> m_scheduled;
  std::vector<Notification> m_displayed;
  int32_t m_nextId = 1;
  std::vector<std::pair<std::string, std::string>> m_failures;
};

// The scheduler as the component a game object carries (what the notification facade adds to
// its object): every call goes to the one scheduler of the process. Not copied by Instantiate
// (left out with a warning): the facade finds the one it added.
class NotificationsManagerComponent final : public engine::Component {
 public:
  void Initialize(const std::vector<NotificationChannel>& channels) { Notifications::Instance().Initialize(channels); }
  std::optional<Notification> CreateNotification() { return Notifications::Instance().CreateNotification(); }
  int32_t ScheduleNotification(const Notification& n) { return Notifications::Instance().Schedule(n); }
  void CancelAllNotifications() { Notifications::Instance().CancelAllNotifications(); }
  void DismissAllNotifications() { Notifications::Instance().DismissAllNotifications(); }
  std::string TypeName() const override { return "NotificationsManager"; }
};

}  // namespace services
