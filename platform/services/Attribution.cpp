// The attribution SDK stand-in.
#include "platform/services/Attribution.h"

#include <algorithm>

#include "platform/services/SdkError.h"

namespace services {

namespace {
constexpr const char* kSdk = "attribution";
}

// Each call adds two positions: after two calls ParameterCount() is 4 and the second key is at
// index 2.
void AttributionEvent::AddCallbackParameter(std::string key, std::string value) {
  callbackParameters.push_back(std::move(key));
  callbackParameters.push_back(std::move(value));
}

AttributionSdk& AttributionSdk::Instance() {
  static AttributionSdk* sdk = new AttributionSdk();  // never destroyed: SDK threads may call late
  return *sdk;
}

// Callers run this before their own checks, so an injected failure hides an ordinary one. Failures
// queued for the same method are used up in the order they were added, one per call.
void AttributionSdk::ThrowIfInjected(const char* method) const {
  auto it = std::find_if(m_failures.begin(), m_failures.end(), [&](const auto& f) { return f.first == method; });
  if (it == m_failures.end()) return;
  // The message is moved out before erase invalidates the iterator, and the entry is gone before
  // the throw, so the failure fires once.
  std::string message = std::move(it->second);
  m_failures.erase(it);
  throw SdkError(kSdk, message);
}

// Until Start, a further valid call replaces the stored configuration. A call that throws leaves
// it as it was.
void AttributionSdk::Configure(const AttributionConfig& config) {
  std::lock_guard lock(m_mutex);
  ThrowIfInjected("Configure");
  // The token is checked by length only: its text is a credential and stays out of the message.
  if (config.appToken.size() != 12)
    throw SdkError(kSdk, "the app token must be 12 characters, got " + std::to_string(config.appToken.size()));
  if (m_started) throw SdkError(kSdk, "already started; configure comes first");
  m_config = config;
}

void AttributionSdk::Start() {
  std::lock_guard lock(m_mutex);
  ThrowIfInjected("Start");
  if (!m_config) throw SdkError(kSdk, "start before configure");
  m_started = true;
}

bool AttributionSdk::started() const {
  std::lock_guard lock(m_mutex);
  return m_started;
}

std::optional<AttributionConfig> AttributionSdk::config() const {
  std::lock_guard lock(m_mutex);
  return m_config;
}

void AttributionSdk::TrackEvent(const AttributionEvent& event) {
  std::lock_guard lock(m_mutex);
  ThrowIfInjected("TrackEvent");
  if (!m_started) throw SdkError(kSdk, "event '" + event.token + "' sent before start");
  // Events are added only here, one at a time, so testing for equality is enough. Event 4097
  // pushes out the first: the size stays 4096 and the dropped count becomes 1.
  if (m_journal.size() == kJournalLimit) {
    m_journal.erase(m_journal.begin());
    ++m_dropped;
  }
  m_journal.push_back(event);
}

// An attribution set before Start is kept but reported as absent until then. An injected failure
// throws even before Start.
std::optional<AttributionInfo> AttributionSdk::Attribution() const {
  std::lock_guard lock(m_mutex);
  ThrowIfInjected("Attribution");
  if (!m_started) return std::nullopt;
  return m_attribution;
}

std::string AttributionSdk::Adid() const {
  std::lock_guard lock(m_mutex);
  ThrowIfInjected("Adid");
  return m_started ? m_adid : std::string();
}

// Returns a copy, so the caller can go through it without the lock while other threads add events.
std::vector<AttributionEvent> AttributionSdk::SentEvents() const {
  std::lock_guard lock(m_mutex);
  return m_journal;
}

size_t AttributionSdk::droppedEvents() const {
  std::lock_guard lock(m_mutex);
  return m_dropped;
}

void AttributionSdk::SetAttribution(std::optional<AttributionInfo> info) {
  std::lock_guard lock(m_mutex);
  m_attribution = std::move(info);
}

void AttributionSdk::SetAdid(std::string adid) {
  std::lock_guard lock(m_mutex);
  m_adid = std::move(adid);
}

// The name is compared exactly with the one each method passes, so an entry that matches none
// stays queued until Reset.
void AttributionSdk::FailNext(std::string method, std::string message) {
  std::lock_guard lock(m_mutex);
  m_failures.emplace_back(std::move(method), std::move(message));
}

// The instance itself stays, so references from Instance() remain valid. Pending injected failures
// are dropped too.
void AttributionSdk::Reset() {
  std::lock_guard lock(m_mutex);
  m_config.reset();
  m_started = false;
  m_attribution.reset();
  m_adid.clear();
  m_journal.clear();
  m_dropped = 0;
  m_failures.clear();
}

}  // namespace services
