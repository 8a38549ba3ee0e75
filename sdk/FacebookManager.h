// Sign-in to the social network through its SDK (platform/services stand-in): the sign-in and
// profile steps that turn the SDK's answers into one LoginEventArgs record raised on OnLogined,
// the cached-status shortcut, logout, and the last profile kept in the player preferences
// ("facebook_name", "facebook_email", "facebook_picture"). The SDK's callbacks run on its own
// threads; this class only raises there, SDKManager queues. The log never holds a raw response
// (it carries the access token) nor a whole e-mail address.
#pragma once

#include <memory>
#include <string>

#include "platform/services/SocialLogin.h"
#include "sdk/SdkEvent.h"
#include "sdk/SdkEventArgs.h"

namespace Tandem {

class FacebookManager {
 public:
  using ScriptImmortal = void;  // one per process, never destroyed
  static constexpr const char* kNameKey = "facebook_name";
  static constexpr const char* kEmailKey = "facebook_email";
  static constexpr const char* kPictureKey = "facebook_picture";
  static constexpr const char* kProfileQuery = "/me?fields=name,email,picture";

  static FacebookManager& Instance();

  void Init();
  // request true, or not signed in: a new sign-in ("public_profile", "email"); otherwise the
  // cached status at once from the current token and the saved profile.
  void Login(bool request);
  bool isLogined();
  // Signs out, then saves an empty profile.
  void Logout();

  void SaveName(const std::string& name);
  void SaveEmail(const std::string& email);
  void SavePicture(const std::string& picture);
  std::string GetSavedName();
  std::string GetSavedEmail();
  std::string GetSavedPicture();

  // Any thread raises it; starts with one do-nothing handler.
  SdkEvent<std::shared_ptr<LoginEventArgs>> OnLogined{SdkEvent<std::shared_ptr<LoginEventArgs>>::Start::WithNoOp};

  // The sign-in and profile steps, as the SDK's callbacks (public for tests of odd SDKs).
  void HandleResult(std::shared_ptr<const services::LoginResult> result);
  void RequestProfileResult(std::shared_ptr<const services::GraphResult> result);

  // A new host: the event back to its do-nothing handler.
  void Reset();

 private:
  FacebookManager() = default;
};

}  // namespace Tandem
