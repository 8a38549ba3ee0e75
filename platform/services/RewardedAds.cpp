// The rewarded-video stand-in.
#include "platform/services/RewardedAds.h"

namespace services {

namespace {

// Plays scripted ad events to a listener through the CallbackScheduler. Init and ShowRewardedVideo
// pick a list of steps under the mutex, and Play has them posted one at a time, each from the
// callback of the step before. Deliver updates the availability flag and calls the listener's
// matching function with the mutex released, so a listener can call back into this class. A show
// is decided by the flag as it stands at the request.
constexpr size_t kJournalLimit = 256;

// Posts step i of the sequence; once it ran, the next one is posted with its own delay.
void PlayFrom(RewardedAds* ads, std::shared_ptr<const std::vector<AdStep>> steps, size_t i,
              const std::function<void(const AdStep&)>& deliver) {
  // Ends the chain; an empty list therefore posts nothing.
  if (i >= steps->size()) return;
  const AdStep& step = (*steps)[i];
  // Delays add up from step to step: two steps with a delay of 1, started at frame 0, run at
  // frames 2 and 4. If the scheduler refuses a post, the rest of the sequence is not played.
  CallbackScheduler::Instance().Post(
      step.timing,
      [ads, steps, i, deliver] {
        // Delivery comes before the next post, so an exception from the listener ends the sequence
        // here. The shared list keeps the steps alive from one callback to the next.
        deliver((*steps)[i]);
        PlayFrom(ads, steps, i + 1, deliver);
      },
      "rewarded ads");
}

}  // namespace

RewardedAds& RewardedAds::Instance() {
  static RewardedAds* sdk = new RewardedAds();  // never destroyed: SDK threads may call late
  return *sdk;
}

std::vector<AdStep> RewardedAds::DefaultShow() {
  using K = AdStep::Kind;
  // The reward arrives before the close, so a listener already knows the result when the ad
  // closes.
  return {{K::Opened, {}, {}, {}}, {K::Started, {}, {}, {}}, {K::Ended, {}, {}, {}}, {K::Rewarded, {}, {}, {}}, {K::Closed, {}, {}, {}}};
}

void RewardedAds::ValidateIntegration() {
  std::lock_guard lock(m_mutex);
  m_validated = true;
}

std::string RewardedAds::PluginVersion() const { return kPluginVersion; }

void RewardedAds::Init(const std::string& appKey) {
  std::vector<AdStep> timeline;
  {
    std::lock_guard lock(m_mutex);
    m_appKey = appKey;
    // A timeline set to an empty list differs from none set: it plays nothing and availability
    // stays as it was. The timeline is copied, so a later Init plays it again.
    timeline = m_timeline.value_or(std::vector<AdStep>{{AdStep::Kind::Available, {}, {}, {}}});
  }
  Play(timeline);
}

void RewardedAds::SetListener(RewardedAdListener listener) {
  // Shared so that Deliver can hold on to the listener it is calling while another one is being
  // set.
  auto shared = std::make_shared<const RewardedAdListener>(std::move(listener));
  std::lock_guard lock(m_mutex);
  m_listener = std::move(shared);
}

bool RewardedAds::IsAvailable() const {
  std::lock_guard lock(m_mutex);
  return m_available;
}

void RewardedAds::ShowRewardedVideo(const std::string&) {
  std::vector<AdStep> steps;
  {
    std::lock_guard lock(m_mutex);
    ++m_showsRequested;
    // A queued show is not used up by a request made while unavailable; it waits for the next one
    // that can be served.
    if (!m_available) {
      steps.push_back({AdStep::Kind::ShowFailed, {}, {509, "Show Fail - No ads to show"}, {0, "sdk"}});
    } else if (!m_shows.empty()) {
      steps = std::move(m_shows.front());
      m_shows.pop_front();
    } else {
      steps = DefaultShow();
    }
  }
  Play(steps);
}

void RewardedAds::OnApplicationPause(bool paused) {
  std::lock_guard lock(m_mutex);
  // Testing for equality is enough, as the list grows by one entry per call.
  if (m_pauses.size() == kJournalLimit) m_pauses.erase(m_pauses.begin());
  m_pauses.push_back(paused);
}

void RewardedAds::QueueShow(std::vector<AdStep> steps) {
  std::lock_guard lock(m_mutex);
  m_shows.push_back(std::move(steps));
}

void RewardedAds::SetAvailabilityTimeline(std::vector<AdStep> steps) {
  std::lock_guard lock(m_mutex);
  m_timeline = std::move(steps);
}

void RewardedAds::Play(const std::vector<AdStep>& steps) {
  // Copies the steps into shared storage because the caller's vector is gone before the later ones
  // run.
  PlayFrom(this, std::make_shared<const std::vector<AdStep>>(steps), 0, [this](const AdStep& s) { Deliver(s); });
}

void RewardedAds::Deliver(const AdStep& step) {
  std::shared_ptr<const RewardedAdListener> listener;
  {
    std::lock_guard lock(m_mutex);
    // Set before the listener is looked at, so availability is tracked with nobody listening, and
    // IsAvailable already agrees when availabilityChanged is called.
    if (step.kind == AdStep::Kind::Available) m_available = true;
    if (step.kind == AdStep::Kind::Unavailable) m_available = false;
    listener = m_listener;
  }
  if (!listener) return;  // nobody listens yet: the SDK drops the callback
  const RewardedAdListener& l = *listener;
  using K = AdStep::Kind;
  switch (step.kind) {
    case K::Opened:
      // Each function of the listener is optional; an empty one is skipped, as calling it would
      // throw.
      if (l.opened) l.opened();
      break;
    case K::Closed:
      if (l.closed) l.closed();
      break;
    case K::Available:
    case K::Unavailable:
      if (l.availabilityChanged) l.availabilityChanged(step.kind == K::Available);
      break;
    case K::Started:
      if (l.started) l.started();
      break;
    case K::Ended:
      if (l.ended) l.ended();
      break;
    case K::Rewarded:
      if (l.rewarded) l.rewarded(step.placement);
      break;
    case K::ShowFailed:
      if (l.showFailed) l.showFailed(step.error);
      break;
    case K::Clicked:
      if (l.clicked) l.clicked(step.placement);
      break;
  }
}

std::optional<std::string> RewardedAds::appKey() const {
  std::lock_guard lock(m_mutex);
  return m_appKey;
}

bool RewardedAds::integrationValidated() const {
  std::lock_guard lock(m_mutex);
  return m_validated;
}

std::vector<bool> RewardedAds::pauses() const {
  std::lock_guard lock(m_mutex);
  return m_pauses;
}

int RewardedAds::showsRequested() const {
  std::lock_guard lock(m_mutex);
  return m_showsRequested;
}

// Steps already posted are not cancelled: they still run and can change m_available again, and
// they reach any listener set after this.
void RewardedAds::Reset() {
  std::lock_guard lock(m_mutex);
  m_listener.reset();
  m_appKey.reset();
  m_validated = false;
  m_available = false;
  m_shows.clear();
  m_timeline.reset();
  m_pauses.clear();
  m_showsRequested = 0;
}

}  // namespace services
