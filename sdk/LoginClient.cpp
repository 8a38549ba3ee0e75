// Account login through the platform bridge.
#include "sdk/LoginClient.h"

namespace Tandem {

std::unique_ptr<ILoginClientBridge> LoginClientBridge::createInstance() { return std::make_unique<LoginClientBridge>(); }

void LoginClientBridge::Login(const std::string&) {
  // With no subscriber the refusal would reach nobody, so no record is built.
  if (!OnLogin.HasHandler()) return;
  auto record = std::make_shared<LoginEventArgs>();
  record->Result = false;
  record->UserId = std::string();
  record->Log = "Not Support.";
  OnLogin.Raise(this, record);
}

LoginClient& LoginClient::Instance() {
  static LoginClient* instance = new LoginClient();  // never destroyed: scripts hold it by pointer
  return *instance;
}

LoginClient::LoginClient() : m_bridge(LoginClientBridge::createInstance()) {
  OnLogin.Add([](LoginClient*, std::shared_ptr<LoginEventArgs>) {});
  // Relays under this client as sender, so subscribers never see the bridge. Capturing this is
  // sound because the instance is never destroyed, and the returned token is dropped because the
  // relay stays for good.
  m_bridge->AddOnLogin([this](ILoginClientBridge*, std::shared_ptr<LoginEventArgs> record) { OnLogin.Invoke(this, record); });
}

void LoginClient::Login(const std::string& param) { m_bridge->Login(param); }
void LoginClient::Logout() { m_bridge->Logout(); }

// Clear drops every subscriber, whoever added it. The relay added in the constructor sits on the
// bridge's own event, so logins still arrive here afterwards.
void LoginClient::Reset() {
  OnLogin.Clear();
  OnLogin.Add([](LoginClient*, std::shared_ptr<LoginEventArgs>) {});
}

}  // namespace Tandem
