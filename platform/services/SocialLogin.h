// Stand-in of the phone's social login SDK: init with its two callbacks, sign-in with read
// permissions answered by a queued outcome (error, cancelled, empty or null result, or a token),
// the current access token, logout, and the profile graph request. Outcomes come from tests or
// an SDK scenario; without one a sign-in succeeds as a fixed test player. Callbacks run on the
// thread and after the frames each outcome names (CallbackScheduler). Any thread (one mutex).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/CallbackScheduler.h"

namespace services {

struct AccessToken {
  std::string userId;
  std::string tokenString;  // a credential: never logged
};

// What the SDK hands the sign-in callback (a null pointer is the null result).
struct LoginResult {
  std::string error;  // non-empty: the sign-in failed
  bool cancelled = false;
  std::string rawResult;
  std::optional<AccessToken> accessToken;
};

// What the SDK hands the graph request's callback.
struct GraphResult {
  std::string error;
  bool cancelled = false;
  std::string rawResult;
};

struct ProfileOutcome {
  enum class Kind { Success, Error, Cancelled, Empty, Null };
  Kind kind = Kind::Success;
  std::string raw;  // the response text of a success (need not be JSON)
  std::string error;
  Timing timing;
};

struct LoginOutcome {
  enum class Kind { Success, Error, Cancelled, Empty, Null };
  Kind kind = Kind::Success;
  std::string userId;
  std::string token;
  std::string raw;    // the raw response of a success; empty: built from user id and token
  std::string error;
  bool duplicate = false;  // the SDK calls the callback twice (a faulty SDK)
  Timing timing;
  ProfileOutcome profile;  // the answer of the graph request that follows a success
};

class SocialLogin {
 public:
  using LoginCallback = std::function<void(std::shared_ptr<const LoginResult>)>;
  using GraphCallback = std::function<void(std::shared_ptr<const GraphResult>)>;

  static SocialLogin& Instance();

  // onInitComplete, then onHideUnity(true) once the SDK is ready (both on the main thread
  // at the next tick).
  void Init(std::function<void()> onInitComplete, std::function<void(bool shown)> onHideUnity);
  bool IsInitialized() const;
  bool IsLoggedIn() const;
  std::optional<AccessToken> CurrentAccessToken() const;

  void LogInWithReadPermissions(std::vector<std::string> permissions, LoginCallback callback);
  void LogOut();
  // "/me?fields=..." answered by the profile of the last successful sign-in's outcome.
  void GraphGet(const std::string& query, GraphCallback callback);

  // Driving: outcomes of the next sign-ins, oldest first.
  void QueueOutcome(LoginOutcome outcome);
  // Used when nothing is queued.
  static LoginOutcome DefaultOutcome();

  // Journal for tests.
  std::vector<std::vector<std::string>> permissionsAsked() const;
  std::vector<std::string> graphQueries() const;

  void Reset();

 private:
  mutable std::mutex m_mutex;
  bool m_initialized = false;                      // guarded
  std::optional<AccessToken> m_token;              // guarded
  std::deque<LoginOutcome> m_outcomes;             // guarded
  std::optional<ProfileOutcome> m_profile;         // guarded: for the next graph request
  std::vector<std::vector<std::string>> m_asked;   // guarded (bounded)
  std::vector<std::string> m_queries;              // guarded (bounded)
};

}  // namespace services
