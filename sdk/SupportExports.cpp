// Script rows of the support desk and the local notifications. A language arrives as the
// Language value (its number) or its name; anything else is a Lua error naming the call.
#include "sdk/SupportExports.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "platform/script/ClassBinding.h"
#include "platform/script/LuaRef.h"
#include "sdk/AiHelpManager.h"
#include "sdk/NotificationManager.h"
#include "sdk/SdkEventArgs.h"

namespace {

using Tandem::AiHelpManager;
using Tandem::NotificationManager;

// The position is the Language number: 0 is ZH_CN, 2 is EN_US, 10 is IT. Reordering the names
// would silently change what a script's name means, and a twelfth name needs both limits of 10
// below raised.
constexpr const char* kNames[] = {"ZH_CN", "ZH_TW", "EN_US", "ES", "FR", "DE", "RU", "KO", "JA", "PT", "IT"};

// Turns a script's argument into a Language or throws; no default language is substituted. The
// call text is put at the front of the error, so the script's author sees which function refused
// the value.
Language LanguageArg(const std::variant<int64_t, std::string>& v, const char* call) {
  if (auto* n = std::get_if<int64_t>(&v)) {
    // Checked before the cast, since a cast would accept any number: -1 and 11 both go on to the
    // error.
    if (*n >= 0 && *n <= 10) return static_cast<Language>(*n);
    throw std::runtime_error(fmt::format("{}: {} is not a Language", call, *n));
  }
  const auto& name = std::get<std::string>(v);
  // The comparison is exact, so "JA" gives 8 while "ja" is refused.
  for (int i = 0; i <= 10; ++i)
    if (name == kNames[i]) return static_cast<Language>(i);
  // At most 32 characters of the name are quoted, which keeps the message short when a script
  // passes a long text by mistake.
  throw std::runtime_error(fmt::format("{}: \"{}\" is not a Language", call, name.substr(0, 32)));
}

}  // namespace

// Both rows go into the caller's registry, with nothing stored here.
void RegisterSupportExports(script::Registry& r) {
  // UpdateLang converts its argument before calling the manager, so a refused language leaves the
  // manager untouched. isInited is read with load(), giving the script a plain bool. The script's
  // event name differs from the C++ member, ScriptMessageCountArrived.
  r.Add(script::ClassBinding<AiHelpManager>("Tandem.AiHelpManager")
            .StaticProperty("Instance", [] { return &AiHelpManager::Instance(); })
            .Method("ShowFAQ", [](AiHelpManager& m) { m.ShowFAQ(); })
            .Method("UpdateLang",
                    [](AiHelpManager& m, const std::variant<int64_t, std::string>& lang) {
                      m.UpdateLang(LanguageArg(lang, "AiHelpManager.UpdateLang"));
                    })
            .Method("UpdateUserInfo",
                    [](AiHelpManager& m, const std::string& uid, const std::string& userName, const std::string& tags,
                       const std::string& customData) { m.UpdateUserInfo(uid, userName, tags, customData); })
            .Property(
                "isInited", [](AiHelpManager& m) { return m.isInited.load(); }, [](AiHelpManager& m, bool v) { m.isInited = v; })
            .Event("OnMessageCountArrived", &AiHelpManager::ScriptMessageCountArrived));
  r.Add(script::ClassBinding<NotificationManager>("Tandem.NotificationManager")
            .StaticProperty("Instance", [] { return NotificationManager::Instance(); })
            .Method("ScheduleNotifi",
                    [](NotificationManager& n, const std::string& title, const std::string& content, double seconds) {
                      // The delay is a double, so a fraction such as 1.5 seconds is passed on
                      // without rounding.
                      n.ScheduleNotifi(title, content, seconds);
                    })
            .Method("CancelAllNotifi", [](NotificationManager& n) { n.CancelAllNotifi(); })
            .Method("RequestAuthorization", [](NotificationManager& n, script::LuaFunction) { n.RequestAuthorization(nullptr); }));
}
