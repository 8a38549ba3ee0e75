// The local-notification stand-in.
#include "platform/services/Notifications.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace services {

// Holds notifications in two lists under one mutex: Schedule checks one and adds it to the pending
// list, and DeliverDue moves it to the shown list. No timer runs here; time passes only as the
// caller of DeliverDue states it. Initialize must have succeeded before CreateNotification returns
// a value or Schedule accepts anything, while cancelling and dismissing work without it. A failure
// queued with FailNext is thrown ahead of a call's own checks.
Notifications& Notifications::Instance() {
  static Notifications* instance = new Notifications();  // never destroyed: may be used late
  return *instance;
}

void Notifications::MaybeFail(const char* call) {
  auto it = std::find_if(m_failures.begin(), m_failures.end(), [&](const auto& f) { return f.first == call; });
  if (it == m_failures.end()) return;
  // Copied before the erase, which destroys the entry it refers to.
  std::string message = it->second;
  m_failures.erase(it);
  throw NotificationsError(message);
}

void Notifications::Initialize(const std::vector<NotificationChannel>& channels) {
  std::lock_guard lock(m_mutex);
  // Counted before anything can throw, so refused and failed attempts are included.
  ++m_initializeCalls;
  MaybeFail("Initialize");
  if (m_initialized) throw NotificationsError("notifications: already initialized");
  if (channels.empty()) throw NotificationsError("notifications: no channel");
  // The whole list is checked before any of it is stored, so after a refusal Initialize can be
  // called again with a corrected one.
  std::set<std::string> ids;
  for (const auto& c : channels) {
    if (c.id.empty()) throw NotificationsError("notifications: a channel has no id");
    if (!ids.insert(c.id).second) throw NotificationsError(fmt::format("notifications: channel {} registered twice", c.id));
  }
  m_channels = channels;
  m_initialized = true;
}

std::optional<Notification> Notifications::CreateNotification() {
  std::lock_guard lock(m_mutex);
  MaybeFail("CreateNotification");
  if (!m_initialized) return std::nullopt;
  return Notification{};
}

int32_t Notifications::Schedule(const Notification& notification) {
  std::lock_guard lock(m_mutex);
  MaybeFail("Schedule");
  if (!m_initialized) throw NotificationsError("notifications: Schedule before Initialize");
  if (notification.title.empty()) throw NotificationsError("notifications: no title");
  if (notification.body.empty()) throw NotificationsError("notifications: no body");
  // DeliverDue and scheduled() dereference the time without testing it and rely on this check. A
  // time in the past is accepted and is due at the next delivery.
  if (!notification.deliveryTime) throw NotificationsError("notifications: no delivery time");
  if (!notification.channelId.empty() &&
      std::none_of(m_channels.begin(), m_channels.end(), [&](const auto& c) { return c.id == notification.channelId; }))
    throw NotificationsError(fmt::format("notifications: no channel {}", notification.channelId));
  // A full list refuses the new notification rather than dropping an old one; delivering or
  // cancelling makes room.
  if (m_scheduled.size() >= kMaxScheduled)
    throw NotificationsError(fmt::format("notifications: {} already scheduled", kMaxScheduled));
  Notification kept = notification;
  // Replaces whatever id the caller had filled in, and only in the kept copy. A refused
  // notification uses up no id.
  kept.id = m_nextId++;
  m_scheduled.push_back(std::move(kept));
  return m_scheduled.back().id;
}

void Notifications::CancelAllNotifications() {
  std::lock_guard lock(m_mutex);
  MaybeFail("CancelAllNotifications");
  // The id counter goes on, so cancelled ids are not handed out again before a Reset.
  m_scheduled.clear();
}

void Notifications::DismissAllNotifications() {
  std::lock_guard lock(m_mutex);
  MaybeFail("DismissAllNotifications");
  m_displayed.clear();
}

size_t Notifications::DeliverDue(NotificationClock::time_point now) {
  std::lock_guard lock(m_mutex);
  std::vector<Notification> due;
  std::erase_if(m_scheduled, [&](const Notification& n) {
    // A time equal to now counts as due.
    if (*n.deliveryTime > now) return false;
    due.push_back(n);
    return true;
  });
  // The id breaks ties: ids 2 and 3 at 10:00 and id 1 at 10:05 are shown as 2, 3, 1.
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return std::tie(*a.deliveryTime, a.id) < std::tie(*b.deliveryTime, b.id);
  });
  for (auto& n : due) {
    // An unnamed channel is resolved only on delivery, so scheduled() still reports it as empty.
    if (n.channelId.empty() && !m_channels.empty()) n.channelId = m_channels.front().id;
    if (m_displayed.size() >= kMaxDisplayed) m_displayed.erase(m_displayed.begin());
    m_displayed.push_back(std::move(n));
  }
  // Counts everything that came due, even what the shown list has already dropped: 70 due at once
  // return 70, while the last 64 stay listed.
  return due.size();
}

void Notifications::FailNext(const std::string& call, const std::string& message) {
  std::lock_guard lock(m_mutex);
  m_failures.emplace_back(call, message);
}

bool Notifications::initialized() const {
  std::lock_guard lock(m_mutex);
  return m_initialized;
}

std::vector<NotificationChannel> Notifications::channels() const {
  std::lock_guard lock(m_mutex);
  return m_channels;
}

std::vector<Notification> Notifications::scheduled() const {
  std::lock_guard lock(m_mutex);
  // Sorts a copy; the stored list keeps the order of scheduling.
  auto out = m_scheduled;
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::tie(*a.deliveryTime, a.id) < std::tie(*b.deliveryTime, b.id);
  });
  return out;
}

std::vector<Notification> Notifications::displayed() const {
  std::lock_guard lock(m_mutex);
  return m_displayed;
}

int Notifications::initializeCalls() const {
  std::lock_guard lock(m_mutex);
  return m_initializeCalls;
}

void Notifications::Reset() {
  std::lock_guard lock(m_mutex);
  m_initialized = false;
  m_initializeCalls = 0;
  m_channels.clear();
  m_scheduled.clear();
  m_displayed.clear();
  m_nextId = 1;
  m_failures.clear();
}

}  // namespace services
