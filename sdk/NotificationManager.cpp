// The notification facade.
#include "sdk/NotificationManager.h"

#include <cmath>
#include <ctime>
#include <exception>

#include <fmt/format.h>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Routines.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/SceneObject.h"

namespace Tandem {

using engine::Log;

namespace {

// Formats a time in the device's time zone, to the whole second. localtime_r fills the caller's tm
// instead of a shared static one. A four-digit year gives 19 characters plus the terminator, which
// fits the 32-byte buffer.
std::string LocalTimeText(services::NotificationClock::time_point t) {
  const std::time_t s = services::NotificationClock::to_time_t(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

engine::Routine OneFrame() { co_await engine::NextFrame(); }

// Ten years in seconds: a delay past that is a mistake, not a plan.
constexpr double kMaxDelaySeconds = 10.0 * 365 * 24 * 3600;

}  // namespace

NotificationManager* NotificationManager::Instance() {
  if (NotificationManager* live = s_instance.get()) return live;
  engine::Engine* e = engine::Engine::Current();
  if (e == nullptr) return nullptr;
  engine::SceneObject* o = e->CreateObject(std::string(kObjectName));
  e->scenes().DontDestroyOnLoad(o);
  NotificationManager* made = o->AddComponent<NotificationManager>();
  // The scheduler component must be in place before Init runs, since Init registers the channels
  // through it.
  made->notificationManager = engine::Ref<services::NotificationsManagerComponent>(o->AddComponent<services::NotificationsManagerComponent>());
  // Stored before Init, so a call to Instance() made during Init finds this object instead of
  // creating a second one.
  s_instance = engine::Ref<NotificationManager>(made);
  made->Init();
  return made;
}

// An exception from the registration ends here as a warning, so Instance() still returns a usable
// object and later calls can be tried.
void NotificationManager::Init() {
  services::NotificationChannel standard{DefaultChannelId, "Default", "Generic notifications"};
  services::NotificationChannel news{NewsChannelId, "News", "News and promotions notifications"};
  try {
    // A second object (the first was destroyed) finds the channels already there: once per run.
    if (!services::Notifications::Instance().initialized()) notificationManager->Initialize({standard, news});
  } catch (const std::exception& e) {
    Log::Warning(fmt::format("[NotificationManager] channels not registered: {}", e.what()));
  }
}

void NotificationManager::ScheduleNotifi(const std::string& title, const std::string& content, double seconds) {
  try {
    // NaN compares false against both bounds, so the range tests alone would let it through;
    // isfinite stops it. Both ends are accepted: 0 means now, and the upper limit is 315,360,000
    // seconds. That cap also keeps the conversion below in range: even counted in nanoseconds it
    // is about 3.2e17, under the 9.2e18 a 64-bit count holds. The exception is caught at the end
    // of this method and becomes the warning.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxDelaySeconds)
      throw std::invalid_argument(fmt::format("delay of {} seconds is outside 0..{}", seconds, kMaxDelaySeconds));
    // The delay stays a double until the cast, so 1.5 seconds keeps its half second as far as the
    // clock's tick allows; anything finer is cut off.
    const auto when = Now() + std::chrono::duration_cast<services::NotificationClock::duration>(std::chrono::duration<double>(seconds));
    Log::Info("[NotificationManager]CS ScheduleNotifi " + LocalTimeText(when));
    auto notification = notificationManager->CreateNotification();
    if (!notification) return;
    notification->title = title;
    notification->body = content;
    notification->deliveryTime = when;
    notification->largeIcon = kLargeIcon;
    notification->smallIcon = kSmallIcon;
    notification->shouldAutoCancel = false;
    Log::Info("[NotificationManager]CS ScheduleNotification");
    notificationManager->ScheduleNotification(*notification);
    Log::Info("[NotificationManager]CS ScheduleNotification Completed.");
  } catch (const std::exception& e) {
    Log::Warning(fmt::format("[NotificationManager] ScheduleNotifi failed, nothing scheduled: {}", e.what()));
  }
}

void NotificationManager::CancelAllNotifi() {
  try {
    // Both calls share one try block: if the first throws, the second is skipped and the warning
    // is the only trace.
    notificationManager->CancelAllNotifications();
    notificationManager->DismissAllNotifications();
  } catch (const std::exception& e) {
    Log::Warning(fmt::format("[NotificationManager] CancelAllNotifi failed: {}", e.what()));
  }
}

void NotificationManager::RequestAuthorization(std::function<void()>) { engine().routines().Start(OneFrame(), this); }

void NotificationManager::OnDestroy() {
  // Clears the shared reference only if it still points here, so destroying one object cannot
  // unhook another that has taken its place.
  if (s_instance.get() == this) s_instance = engine::Ref<NotificationManager>();
}

}  // namespace Tandem
