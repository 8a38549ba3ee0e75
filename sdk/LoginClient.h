// The generic account-login client: forwards to a platform bridge and relays the bridge's
// results on its own OnLogin event. The bridge of this build (LoginClientBridge) refuses every
// login at once, on the caller's thread, so scripts see the refusal at the next frame's drain.
// Main thread only (scripts call it there; the refusal is raised there).
#pragma once

#include <memory>
#include <string>

#include "platform/script/Event.h"
#include "sdk/SdkEvent.h"
#include "sdk/SdkEventArgs.h"

namespace Tandem {

class ILoginClientBridge {
 public:
  using Handler = std::function<void(ILoginClientBridge*, std::shared_ptr<LoginEventArgs>)>;
  virtual ~ILoginClientBridge() = default;
  virtual int AddOnLogin(Handler handler) = 0;
  virtual void RemoveOnLogin(int token) = 0;
  virtual void Login(const std::string& param) = 0;
  virtual void Logout() = 0;
};

class LoginClientBridge final : public ILoginClientBridge {
 public:
  static std::unique_ptr<ILoginClientBridge> createInstance();

  int AddOnLogin(Handler handler) override { return OnLogin.Add(std::move(handler)); }
  void RemoveOnLogin(int token) override { OnLogin.Remove(token); }
  // Result false, UserId empty text, Log "Not Support.", raised before returning.
  void Login(const std::string& param) override;
  void Logout() override {}

  SdkEvent<ILoginClientBridge*, std::shared_ptr<LoginEventArgs>> OnLogin;  // starts empty
};

class LoginClient {
 public:
  using ScriptImmortal = void;  // one per process, never destroyed
  static LoginClient& Instance();

  void Login(const std::string& param);
  void Logout();

  // Starts with one do-nothing handler; scripts add theirs with "+".
  script::Event<LoginClient*, std::shared_ptr<LoginEventArgs>> OnLogin;

  // A new host: the event back to its do-nothing handler.
  void Reset();

 private:
  LoginClient();
  std::unique_ptr<ILoginClientBridge> m_bridge;
};

}  // namespace Tandem
