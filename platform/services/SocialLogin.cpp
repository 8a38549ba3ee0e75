// The social login stand-in.
#include "platform/services/SocialLogin.h"

namespace services {

namespace {

constexpr size_t kJournalLimit = 256;

// Appends an entry, dropping the oldest once 256 are held, so entry 257 pushes out the first. It
// does no locking: callers hold m_mutex.
template <class T>
void Journal(std::vector<T>& journal, T entry) {
  if (journal.size() == kJournalLimit) journal.erase(journal.begin());
  journal.push_back(std::move(entry));
}

std::string DefaultRaw(const AccessToken& t) {
  return R"({"access_token":")" + t.tokenString + R"(","user_id":")" + t.userId +
         R"(","granted_permissions":["public_profile","email"],"callback_id":"1"})";
}

}  // namespace

SocialLogin& SocialLogin::Instance() {
  static SocialLogin* sdk = new SocialLogin();  // never destroyed: SDK threads may call late
  return *sdk;
}

LoginOutcome SocialLogin::DefaultOutcome() {
  LoginOutcome o;
  o.userId = "1000000000000001";
  o.token = "EAAGstandin0access0token0000000000000000";
  o.profile.raw =
      R"({"name":"Test Player","email":"test.player@example.com","picture":{"data":{"height":50,)"
      R"("is_silhouette":true,"url":"https://127.0.0.1/picture.png","width":50}},"id":"1000000000000001"})";
  return o;
}

void SocialLogin::Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideUnity) {
  (void)onHideUnity;  // the game is never hidden by an init
  // Posted rather than run here, so IsInitialized stays false until the callback runs.
  CallbackScheduler::Instance().Post(
      {0, "main"},
      [this, onInitComplete = std::move(onInitComplete)] {
        {
          // The lock ends before onInitComplete runs, because that callback may call back into
          // this class and the mutex is not recursive.
          std::lock_guard lock(m_mutex);
          m_initialized = true;
        }
        if (onInitComplete) onInitComplete();
      },
      "social login init");
}

bool SocialLogin::IsInitialized() const {
  std::lock_guard lock(m_mutex);
  return m_initialized;
}

bool SocialLogin::IsLoggedIn() const {
  std::lock_guard lock(m_mutex);
  // A token with an empty user id does not count as signed in, though CurrentAccessToken still
  // returns it. A scenario success with "userId": "" therefore leaves this false.
  return m_token && !m_token->userId.empty();
}

std::optional<AccessToken> SocialLogin::CurrentAccessToken() const {
  std::lock_guard lock(m_mutex);
  return m_token;
}

// Takes the outcome at the time of the call, so sign-ins match the queue in call order even if
// their delays make them finish in another order. The token and profile are stored when the posted
// callback runs, not before.
void SocialLogin::LogInWithReadPermissions(std::vector<std::string> permissions, LoginCallback callback) {
  LoginOutcome outcome;
  {
    std::lock_guard lock(m_mutex);
    Journal(m_asked, std::move(permissions));
    if (m_outcomes.empty()) {
      outcome = DefaultOutcome();
    } else {
      outcome = std::move(m_outcomes.front());
      m_outcomes.pop_front();
    }
  }
  // Copied out first, since the lambda below moves from outcome and the order in which call
  // arguments are evaluated is not fixed.
  Timing timing = outcome.timing;
  CallbackScheduler::Instance().Post(
      timing,
      [this, outcome = std::move(outcome), callback = std::move(callback)] {
        std::shared_ptr<LoginResult> result;
        // Null hands the callback a null pointer, while Empty hands it a result with no error, no
        // token and cancelled false. The cases below that write to result are reached with it
        // allocated.
        if (outcome.kind != LoginOutcome::Kind::Null) result = std::make_shared<LoginResult>();
        switch (outcome.kind) {
          case LoginOutcome::Kind::Success: {
            AccessToken token{outcome.userId, outcome.token};
            result->rawResult = outcome.raw.empty() ? DefaultRaw(token) : outcome.raw;
            result->accessToken = token;
            // Held to the end of this case's braces, so it is released before the callback, which
            // may call GraphGet or IsLoggedIn.
            std::lock_guard lock(m_mutex);
            m_token = std::move(token);
            m_profile = outcome.profile;
            break;
          }
          case LoginOutcome::Kind::Error:
            result->error = outcome.error.empty() ? "Login failed" : outcome.error;
            result->rawResult = outcome.raw;
            break;
          case LoginOutcome::Kind::Cancelled:
            result->cancelled = true;
            result->rawResult = outcome.raw.empty() ? R"({"cancelled":true,"callback_id":"1"})" : outcome.raw;
            break;
          case LoginOutcome::Kind::Empty:
          case LoginOutcome::Kind::Null:
            break;
        }
        if (!callback) return;
        callback(result);
        // The second call gets the same result object as the first.
        if (outcome.duplicate) callback(result);
      },
      "social login");
}

void SocialLogin::LogOut() {
  std::lock_guard lock(m_mutex);
  m_token.reset();
  m_profile.reset();
}

void SocialLogin::GraphGet(const std::string& query, GraphCallback callback) {
  ProfileOutcome profile;
  bool signedIn = false;
  {
    std::lock_guard lock(m_mutex);
    Journal(m_queries, query);
    signedIn = m_token && !m_token->userId.empty();
    // The profile is read without being used up, so repeated requests get the same answer until
    // another successful sign-in, LogOut or Reset.
    profile = m_profile.value_or(DefaultOutcome().profile);
  }
  // Overrides the kind and error but keeps the profile's timing, so the failure still arrives
  // through the scheduler and not during this call.
  if (!signedIn) {
    profile.kind = ProfileOutcome::Kind::Error;
    profile.error = "An active access token must be used to query information about the current user.";
  }
  Timing timing = profile.timing;
  CallbackScheduler::Instance().Post(
      timing,
      [profile = std::move(profile), callback = std::move(callback)] {
        std::shared_ptr<GraphResult> result;
        if (profile.kind != ProfileOutcome::Kind::Null) result = std::make_shared<GraphResult>();
        switch (profile.kind) {
          case ProfileOutcome::Kind::Success:
            result->rawResult = profile.raw;
            break;
          case ProfileOutcome::Kind::Error:
            result->error = profile.error.empty() ? "Graph request failed" : profile.error;
            break;
          case ProfileOutcome::Kind::Cancelled:
            result->cancelled = true;
            break;
          case ProfileOutcome::Kind::Empty:
          case ProfileOutcome::Kind::Null:
            break;
        }
        if (callback) callback(result);
      },
      "social graph request");
}

void SocialLogin::QueueOutcome(LoginOutcome outcome) {
  std::lock_guard lock(m_mutex);
  m_outcomes.push_back(std::move(outcome));
}

std::vector<std::vector<std::string>> SocialLogin::permissionsAsked() const {
  std::lock_guard lock(m_mutex);
  return m_asked;
}

std::vector<std::string> SocialLogin::graphQueries() const {
  std::lock_guard lock(m_mutex);
  return m_queries;
}

// Clears state but does not withdraw callbacks already posted; a sign-in still pending would store
// its token afterwards. ScenarioDriver::Apply shuts the scheduler down before calling this.
void SocialLogin::Reset() {
  std::lock_guard lock(m_mutex);
  m_initialized = false;
  m_token.reset();
  m_outcomes.clear();
  m_profile.reset();
  m_asked.clear();
  m_queries.clear();
}

}  // namespace services
