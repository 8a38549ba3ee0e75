// The plug-in stand-ins.
#include "platform/android/PluginStandIns.h"

#include <chrono>

#include <fmt/format.h>
#include <rapidjson/document.h>

namespace android {

// Turns a JSON device profile into canned answers and registers them with the bridge under three
// Java class names. A call goes through Record first, which journals it and throws an injected
// error if one is waiting, and then reaches its answer. The mutex is not recursive, so code that
// calls Record takes the lock only after Record has returned. Starting a referrer query adds a
// thread and raises a pending count; WaitForReferrers watches the count, and Uninstall joins the
// threads before it clears the state.
std::optional<DeviceProfile> DeviceProfile::Parse(std::string_view json, std::string* error) {
  rapidjson::Document doc;
  // The iterative parser keeps its state on the heap, so deeply nested input cannot exhaust the
  // call stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    if (error) *error = "device profile is not a JSON object";
    return std::nullopt;
  }
  DeviceProfile p;
  // A missing key or a value of another type leaves the default in place: "mcc": 450 given as a
  // number still yields "310".
  auto text = [&](const char* key, std::string& out) {
    if (doc.HasMember(key) && doc[key].IsString()) out = doc[key].GetString();
  };
  text("osVersion", p.osVersion);
  text("mac", p.mac);
  text("locale", p.locale);
  text("country", p.country);
  text("mcc", p.mcc);
  text("mnc", p.mnc);
  text("googleAdid", p.googleAdid);
  text("language", p.language);
  text("fcmToken", p.fcmToken);
  text("referrerData", p.referrerData);
  if (doc.HasMember("hasNotch") && doc["hasNotch"].IsBool()) p.hasNotch = doc["hasNotch"].GetBool();
  if (doc.HasMember("referrerCode") && doc["referrerCode"].IsInt()) p.referrerCode = doc["referrerCode"].GetInt();
  if (doc.HasMember("deeplink") && doc["deeplink"].IsString()) p.deeplink = doc["deeplink"].GetString();
  if (doc.HasMember("installedPackages") && doc["installedPackages"].IsArray())
    for (const auto& v : doc["installedPackages"].GetArray())
      if (v.IsString()) p.installedPackages.insert(v.GetString());
  return p;
}

PluginStandIns& PluginStandIns::Instance() {
  static PluginStandIns instance;
  return instance;
}

// The entry is journaled before the injected errors are searched, so a call that fails this way
// still shows in the journal. With two errors injected for one method, the first call throws the
// earlier one and the second call the later one.
void PluginStandIns::Record(std::string_view cls, std::string_view method, const JavaArgs& args) {
  JournalEntry e{std::string(cls), std::string(method), {}};
  for (const auto& a : args) e.args.push_back(DescribeValue(a));
  std::lock_guard lock(m_mutex);
  m_journal.push_back(std::move(e));
  for (auto it = m_errors.begin(); it != m_errors.end(); ++it)
    if (std::get<0>(*it) == cls && std::get<1>(*it) == method) {
      // Copied out before the erase, which destroys the strings the iterator refers to.
      JavaError error(std::get<2>(*it), std::get<3>(*it));
      m_errors.erase(it);
      throw error;
    }
}

// A missing argument becomes an IllegalArgumentException; one of another type, null included,
// becomes a ClassCastException from JavaAs.
std::string PluginStandIns::ArgString(const JavaArgs& args, size_t i, std::string_view cls, std::string_view method) {
  if (i >= args.size()) throw JavaError("java.lang.IllegalArgumentException", fmt::format("{}.{}: argument {} missing", cls, method, i));
  return JavaAs<std::string>(args[i]);
}

void PluginStandIns::Install(const DeviceProfile& profile) {
  {
    // The profile is in place before the classes are registered, so a call arriving right after
    // registration already sees it.
    std::lock_guard lock(m_mutex);
    m_profile = profile;
  }
  auto& bridge = JavaBridge::Instance();
  bridge.SetIntentData(profile.deeplink);
  // Wrapping in std::function gives the entries one common pair type, which the braced list below
  // needs, since each getter lambda has a type of its own. The profile is read at call time, not
  // captured.
  auto answer = [this](std::string method, auto get) {
    return std::pair{method, std::function<JavaValue(const JavaArgs&)>([this, method, get](const JavaArgs& args) -> JavaValue {
                       Record("gorse.Platform", method, args);
                       std::lock_guard lock(m_mutex);
                       return get(m_profile);
                     })};
  };
  JavaClassImpl platform;
  for (auto [name, fn] : {answer("getOSVersion", [](const DeviceProfile& p) { return JavaValue(p.osVersion); }),
                          answer("getMA", [](const DeviceProfile& p) { return JavaValue(p.mac); }),
                          answer("getLocale", [](const DeviceProfile& p) { return JavaValue(p.locale); }),
                          answer("getCountry", [](const DeviceProfile& p) { return JavaValue(p.country); }),
                          answer("getMCC", [](const DeviceProfile& p) { return JavaValue(p.mcc); }),
                          answer("getMNC", [](const DeviceProfile& p) { return JavaValue(p.mnc); }),
                          answer("getGoogleAdid", [](const DeviceProfile& p) { return JavaValue(p.googleAdid); }),
                          answer("hasNotch", [](const DeviceProfile& p) { return JavaValue(p.hasNotch); }),
                          answer("getLanguage", [](const DeviceProfile& p) { return JavaValue(p.language); }),
                          answer("getFcmToken", [](const DeviceProfile& p) { return JavaValue(p.fcmToken); }),
                          answer("openAppSettings", [](const DeviceProfile&) { return JavaValue(); })})
    platform.statics.emplace(name, fn);
  // Written out by hand because the getters passed to `answer` see the profile but not the call's
  // arguments.
  platform.statics.emplace("isAppInstalled", [this](const JavaArgs& args) -> JavaValue {
    Record("gorse.Platform", "isAppInstalled", args);
    std::string pkg = ArgString(args, 0, "gorse.Platform", "isAppInstalled");
    std::lock_guard lock(m_mutex);
    return m_profile.installedPackages.contains(pkg);
  });
  bridge.RegisterClass("gorse.Platform", std::move(platform));

  JavaClassImpl firebase;
  // Argument shapes: (String), (String, String) or (long); anything else is a Java error.
  auto call = [this](std::string method, std::vector<int> shape) {
    return [this, method, shape](const JavaArgs& args) -> JavaValue {
      Record("gorse.FirebaseUtil", method, args);
      if (args.size() != shape.size())
        throw JavaError("java.lang.IllegalArgumentException", fmt::format("gorse.FirebaseUtil.{}: wrong argument count", method));
      // Types must match exactly, with no widening: logLevelUpEvent given an int has index 2 where
      // 3 is required, so it throws. A null (index 0) is refused in place of a String too.
      for (size_t i = 0; i < shape.size(); ++i)
        if (static_cast<int>(args[i].index()) != shape[i])
          throw JavaError("java.lang.IllegalArgumentException",
                          fmt::format("gorse.FirebaseUtil.{}: argument {} is {}", method, i, JavaTypeName(args[i])));
      return {};
    };
  };
  // Counted from null at 0 in JavaValue's list of alternatives; reordering that variant means
  // changing these numbers.
  constexpr int S = 5, L = 3;  // variant indices of String and long
  firebase.statics.emplace("setUserId", call("setUserId", {S}));
  firebase.statics.emplace("setUserProperty", call("setUserProperty", {S, S}));
  firebase.statics.emplace("logLevelUpEvent", call("logLevelUpEvent", {L}));
  firebase.statics.emplace("logEvent", call("logEvent", {S, S}));
  firebase.statics.emplace("crashlyticsLog", call("crashlyticsLog", {S}));
  firebase.statics.emplace("crashlyticsSetKeyValue", call("crashlyticsSetKeyValue", {S, S}));
  bridge.RegisterClass("gorse.FirebaseUtil", std::move(firebase));

  JavaClassImpl referrer;
  referrer.construct = [this](const JavaArgs& args) -> JavaObjectPtr {
    Record("gorse.GorseInstallReferrerClient", "<init>", args);
    // get_if yields null for an argument of another kind, and the second test below refuses an
    // object argument that holds a null pointer.
    auto* activity = args.size() == 2 ? std::get_if<JavaObjectPtr>(&args[0]) : nullptr;
    auto* listener = args.size() == 2 ? std::get_if<JavaObjectPtr>(&args[1]) : nullptr;
    if (!activity || !*activity || !listener || !*listener)
      throw JavaError("java.lang.IllegalArgumentException", "GorseInstallReferrerClient(Activity, IKilnInstallReferrer)");
    // Being local to a member function, the class may use the private members of its owner.
    class Client final : public JavaObject {
     public:
      Client(PluginStandIns* owner, JavaObjectPtr listener)
          : JavaObject("gorse.GorseInstallReferrerClient"), m_owner(owner), m_listener(std::move(listener)) {}
      JavaValue Call(std::string_view method, const JavaArgs& args) override {
        if (method != "start") return JavaObject::Call(method, args);
        m_owner->Record("gorse.GorseInstallReferrerClient", "start", args);
        std::lock_guard lock(m_owner->m_mutex);
        int code = m_owner->m_profile.referrerCode;
        std::string data = m_owner->m_profile.referrerData;
        // Raised before the thread exists, so WaitForReferrers cannot see zero while an answer is
        // still on its way.
        ++m_owner->m_pendingReferrers;
        // The answer comes later and from another thread, as the Play service's does.
        m_owner->m_threads.emplace_back([owner = m_owner, listener = m_listener, code, data] {
          try {
            listener->Call("onReceive", {JavaValue(code), JavaValue(data)});
          } catch (...) {
            // A listener that throws on the Java side is the listener's fault; the client goes on.
          }
          std::lock_guard lock(owner->m_mutex);
          --owner->m_pendingReferrers;
          owner->m_idle.notify_all();
        });
        return {};
      }

     private:
      PluginStandIns* m_owner;
      JavaObjectPtr m_listener;
    };
    return std::make_shared<Client>(this, *listener);
  };
  bridge.RegisterClass("gorse.GorseInstallReferrerClient", std::move(referrer));
}

void PluginStandIns::Uninstall() {
  // The threads are moved out under the lock but joined without it: each needs the mutex to lower
  // the pending count, so joining while holding it would deadlock. For the same reason a listener
  // must not call this, as its thread would join itself.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_mutex);
    threads.swap(m_threads);
  }
  for (auto& t : threads) t.join();
  JavaBridge::Instance().UnregisterAll();
  std::lock_guard lock(m_mutex);
  m_journal.clear();
  m_errors.clear();
  m_profile = DeviceProfile();
}

std::vector<JournalEntry> PluginStandIns::Journal() const {
  std::lock_guard lock(m_mutex);
  return m_journal;
}

void PluginStandIns::ClearJournal() {
  std::lock_guard lock(m_mutex);
  m_journal.clear();
}

void PluginStandIns::InjectError(std::string className, std::string method, std::string javaClass, std::string message) {
  std::lock_guard lock(m_mutex);
  m_errors.emplace_back(std::move(className), std::move(method), std::move(javaClass), std::move(message));
}

// Returns true at once when nothing is pending and false when the time runs out first. Queries
// started during the wait are waited for as well.
bool PluginStandIns::WaitForReferrers(int timeoutMs) {
  std::unique_lock lock(m_mutex);
  return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_pendingReferrers == 0; });
}

}  // namespace android
