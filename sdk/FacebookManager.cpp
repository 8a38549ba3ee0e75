// Social sign-in and profile.
#include "sdk/FacebookManager.h"

#include <atomic>

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/engine/JsonParse.h"
#include "platform/engine/Log.h"
#include "platform/engine/PlayerPrefs.h"
#include "sdk/LogMask.h"

namespace Tandem {

namespace {

using engine::Log;
using engine::PlayerPrefs;
using services::SocialLogin;

// Runs social sign-in as a chain of SDK callbacks that ends in a login record raised on OnLogined.
// Login either asks the SDK for a new sign-in or answers from the current token and the saved
// profile. A new sign-in goes to HandleResult, which raises the record itself on failure or
// requests the profile; RequestProfileResult then fills the record, saves the profile and raises
// it. The preferences are what link one sign-in to later cached answers, and Logout blanks them.
// The steps keep two texts, a full one for the record and a shortened one for the log.
const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// A faulty SDK may call a callback twice; the record of one answer is raised once.
template <class R, class F>
auto Once(const char* what, F f) {
  // The flag is shared because the returned callable may be copied, and all copies must count as
  // one callback. Each call to Once makes a new flag, so a second sign-in is not taken for a
  // repeat of the first.
  auto fired = std::make_shared<std::atomic<bool>>(false);
  return [fired, what, f = std::move(f)](std::shared_ptr<const R> r) {
    // The exchange is atomic: if two SDK threads answer together, just one of them sees false and
    // goes on to f.
    if (fired->exchange(true)) {
      Log::Warningf("FacebookManager: the SDK answered the {} twice; the repeat is ignored", what);
      return;
    }
    f(std::move(r));
  };
}

// A member's text when present and a non-empty string.
std::string TextMember(const rapidjson::Value& obj, const char* name) {
  // FindMember needs obj to be a JSON object, which is why RequestProfileResult puts an empty
  // object in place of anything else.
  auto it = obj.FindMember(name);
  if (it == obj.MemberEnd() || !it->value.IsString()) return {};
  // Passing the length keeps text after an embedded zero character.
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// A member as compact JSON when present and not empty (null, "", {} and [] are empty).
std::string JsonMember(const rapidjson::Value& obj, const char* name) {
  auto it = obj.FindMember(name);
  if (it == obj.MemberEnd()) return {};
  const rapidjson::Value& v = it->value;
  // Only the outer value is tested: {"data":{}} has one member and is written out as it is, while
  // {} gives an empty string. Numbers and booleans are never empty, so 0 becomes the text "0".
  if (v.IsNull() || (v.IsString() && v.GetStringLength() == 0) || (v.IsObject() && v.MemberCount() == 0) ||
      (v.IsArray() && v.Empty()))
    return {};
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  v.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

FacebookManager& FacebookManager::Instance() {
  static FacebookManager* instance = new FacebookManager();  // never destroyed: SDK threads may call late
  return *instance;
}

void FacebookManager::Init() {
  SocialLogin::Instance().Init(
      [] {
        auto& sdk = SocialLogin::Instance();
        Log::Infof("OnInitCompleteCalled IsLoggedIn='{}' IsInitialized='{}'", TrueFalse(sdk.IsLoggedIn()),
                   TrueFalse(sdk.IsInitialized()));
      },
      [](bool shown) { Log::Infof("Is game shown: {}", TrueFalse(shown)); });
}

bool FacebookManager::isLogined() {
  auto token = SocialLogin::Instance().CurrentAccessToken();
  // A token without a user id counts as signed out, so Login then starts a new sign-in even when
  // request is false.
  return token && !token->userId.empty();
}

void FacebookManager::Login(bool request) {
  if (request || !isLogined()) {
    SocialLogin::Instance().LogInWithReadPermissions(
        {"public_profile", "email"},
        Once<services::LoginResult>("sign-in", [this](std::shared_ptr<const services::LoginResult> r) { HandleResult(std::move(r)); }));
    return;
  }
  if (!OnLogined.HasHandler()) return;
  Log::Info("Login cached status");
  auto record = std::make_shared<LoginEventArgs>();
  record->Result = true;
  // The token is read again after isLogined and may be gone by now, hence the empty-string
  // fallbacks.
  auto token = SocialLogin::Instance().CurrentAccessToken();
  record->UserId = token ? token->userId : std::string();
  record->AccessToken = token ? token->tokenString : std::string();
  // These three come from the preferences, as the last profile step left them; no request is sent
  // to the network here.
  record->Name = GetSavedName();
  record->Email = GetSavedEmail();
  record->Picture = GetSavedPicture();
  record->Log = "Login cached status";
  OnLogined.Raise(record);
}

void FacebookManager::HandleResult(std::shared_ptr<const services::LoginResult> result) {
  if (!result) {
    Log::Info("Login Null Response");
    if (!OnLogined.HasHandler()) return;
    auto record = std::make_shared<LoginEventArgs>();
    record->Result = false;
    record->Log = "Login Null Response";
    OnLogined.Raise(record);
    return;
  }
  // The line for scripts keeps the raw response; the line for the log never does.
  std::string line, logged;
  // The order decides which text wins: an error comes before a cancellation, and both before an
  // empty response.
  if (!result->error.empty()) {
    line = "Login Error - Check log for details\nError Response:\n" + result->error;
    logged = "Login Error - Check log for details\nError Response:\n" + Clip(result->error);
  } else if (result->cancelled) {
    line = logged = "Login Cancelled - Check log for details";
  } else if (result->rawResult.empty()) {
    line = logged = "Login Empty Response";
  } else {
    std::string userId = result->accessToken ? result->accessToken->userId : std::string();
    line = fmt::format("Login Success Response='{}' UserId='{}'", result->rawResult, userId);
    logged = fmt::format("Login Success Response={} UserId='{}'", OmitRaw(result->rawResult), Clip(userId, 128));
  }
  Log::Info(logged);
  // From here the profile step raises the record, so this one returns without raising and one
  // sign-in gives scripts one event. The text in line is not used on this path; only logged has
  // been written.
  if (SocialLogin::Instance().IsLoggedIn() && result->accessToken) {
    SocialLogin::Instance().GraphGet(
        kProfileQuery,
        Once<services::GraphResult>("profile request",
                                    [this](std::shared_ptr<const services::GraphResult> r) { RequestProfileResult(std::move(r)); }));
    return;
  }
  if (!OnLogined.HasHandler()) return;
  auto record = std::make_shared<LoginEventArgs>();
  // Reached when the SDK is not logged in or the answer has no token. A cancelled sign-in without
  // a token gives false.
  record->Result = result->accessToken.has_value();
  record->Log = line;
  record->RawResult = result->rawResult;
  OnLogined.Raise(record);
}

void FacebookManager::RequestProfileResult(std::shared_ptr<const services::GraphResult> result) {
  Log::Info("Request profile result");
  if (!result) {
    Log::Info("Profile Null Response");
    if (!OnLogined.HasHandler()) return;
    auto record = std::make_shared<LoginEventArgs>();
    record->Result = false;
    record->Log = "Profile Null Response";
    OnLogined.Raise(record);
    return;
  }
  std::string line, logged, json;
  if (!result->error.empty()) {
    line = "Profile Error - Check log for details\nError Response:\n" + result->error;
    logged = "Profile Error - Check log for details\nError Response:\n" + Clip(result->error);
    // An empty object lets the failed cases share the parsing below: all three profile fields come
    // out empty and the record is still raised.
    json = "{}";
  } else if (result->cancelled) {
    line = logged = "Profile Cancelled - Check log for details";
    json = "{}";
  } else if (result->rawResult.empty()) {
    line = logged = "Profile Empty Response";
    json = "{}";
  } else {
    line = fmt::format("Profile Success Response='{}'", result->rawResult);
    logged = "Profile Success Response=" + OmitRaw(result->rawResult);
    json = result->rawResult;
  }
  Log::Info(logged);
  auto record = std::make_shared<LoginEventArgs>();
  record->Result = true;  // the sign-in itself succeeded
  auto token = SocialLogin::Instance().CurrentAccessToken();
  record->UserId = token ? token->userId : std::string();
  record->AccessToken = token ? token->tokenString : std::string();
  record->RawResult = json;
  record->Log = line;

  // A response that is not a JSON object counts as an empty profile, so the sign-in still
  // completes for the scripts.
  rapidjson::Document doc;
  std::string parseError;
  // Valid JSON is not enough: [1] parses but is no object, so it takes the same path as broken
  // text.
  bool isObject = engine::ParseJson(json, doc, "profile response", &parseError) && doc.IsObject();
  if (!isObject) {
    Log::Warningf("FacebookManager: the profile response is not a JSON object ({} bytes); the profile is empty",
                  json.size());
    doc.SetObject();
  }
  // A missing member gives an empty string, which is also saved. A response with only a name
  // therefore overwrites an e-mail and picture kept from an earlier sign-in.
  record->Name = TextMember(doc, "name");
  SaveName(*record->Name);
  record->Email = TextMember(doc, "email");
  SaveEmail(*record->Email);
  record->Picture = JsonMember(doc, "picture");
  SavePicture(*record->Picture);
  // Raised after the saves, so a handler that reads the saved profile gets the new one; the saves
  // happen even with no handler.
  if (OnLogined.HasHandler()) OnLogined.Raise(record);
}

void FacebookManager::Logout() {
  SocialLogin::Instance().LogOut();
  // The keys stay in the preferences with empty values, which the getters return just as they
  // would for a missing key.
  SaveName("");
  SaveEmail("");
  SavePicture("");
}

void FacebookManager::SaveName(const std::string& name) {
  PlayerPrefs::SetString(kNameKey, name);
  Log::Info("facebook save name " + Clip(name, 256));
}

void FacebookManager::SaveEmail(const std::string& email) {
  PlayerPrefs::SetString(kEmailKey, email);
  Log::Info("facebook save email " + MaskEmail(email));
}

void FacebookManager::SavePicture(const std::string& picture) {
  // The preferences get the full text; clipping applies to the log line alone.
  PlayerPrefs::SetString(kPictureKey, picture);
  Log::Info("facebook save picture " + Clip(picture));
}

std::string FacebookManager::GetSavedName() { return PlayerPrefs::GetString(kNameKey, ""); }
std::string FacebookManager::GetSavedEmail() { return PlayerPrefs::GetString(kEmailKey, ""); }
std::string FacebookManager::GetSavedPicture() { return PlayerPrefs::GetString(kPictureKey, ""); }

// Only the handlers go; the saved profile and the SDK's session stay as they are.
void FacebookManager::Reset() { OnLogined.Reset(); }

}  // namespace Tandem
