// The analytics/crash-log facade's instance factory.
#include "boot/core/FirebaseManager.h"

namespace Tandem {

namespace {

std::function<std::unique_ptr<FirebaseManager>()>& Factory() {
  static std::function<std::unique_ptr<FirebaseManager>()> factory;
  return factory;
}

std::unique_ptr<FirebaseManager>& Current() {
  static std::unique_ptr<FirebaseManager> current;
  return current;
}

}  // namespace

FirebaseManager& FirebaseManager::Instance() {
  auto& current = Current();
  // Built on the first call and then kept; without a factory the base class serves, whose methods
  // do nothing.
  if (!current) current = Factory() ? Factory()() : std::make_unique<FirebaseManager>();
  return *current;
}

void FirebaseManager::SetFactory(std::function<std::unique_ptr<FirebaseManager>()> factory) {
  Factory() = std::move(factory);
  // The next Instance() builds from the new factory. References taken earlier are invalid from
  // here on.
  Current().reset();
}

}  // namespace Tandem
