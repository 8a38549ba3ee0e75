// Local notifications for scripts: the two channels registered once when the object is made,
// notifications scheduled a number of seconds from now, and everything cancelled. A scene
// component named "NotificationManager" that survives scene changes, over the scheduler
// stand-in of platform/services. Main thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/services/Notifications.h"

namespace Tandem {

// Not copied by Instantiate (left out with a warning): one per game, its channels registered once.
class NotificationManager final : public engine::Component {
 public:
  static constexpr std::string_view kObjectName = "NotificationManager";
  static inline const std::string DefaultChannelId = "Gorse";
  static inline const std::string NewsChannelId = "fcm_push";
  static constexpr const char* kLargeIcon = "notification";
  static constexpr const char* kSmallIcon = "small";

  // Made on first access and again after it was destroyed; null without a running engine.
  static NotificationManager* Instance();
  // "Local time now" for delivery times; tests pin it.
  static inline std::function<services::NotificationClock::time_point()> Now = [] { return services::NotificationClock::now(); };

  void Init();
  // A failure is logged as a warning and leaves nothing scheduled; the caller gets no error.
  void ScheduleNotifi(const std::string& title, const std::string& content, double seconds);
  void CancelAllNotifi();
  // Waits one frame and ends; the callback is not called and no permission is requested.
  void RequestAuthorization(std::function<void()> callback);

  engine::Ref<services::NotificationsManagerComponent> notificationManager;
  std::string TypeName() const override { return "NotificationManager"; }

 protected:
  void OnDestroy() override;

 private:
  inline static engine::Ref<NotificationManager> s_instance;
};

}  // namespace Tandem
