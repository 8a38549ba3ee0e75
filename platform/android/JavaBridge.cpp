// The headless Java bridge.
#include "platform/android/JavaBridge.h"

#include <fmt/format.h>

namespace android {

std::string_view JavaTypeName(const JavaValue& v) {
  // Indexed by the variant's index(), so the order must match JavaValue's alternatives; a new
  // alternative needs its entry here, or the lookup reads past the array.
  static constexpr std::string_view names[] = {"null", "boolean", "int", "long", "double", "String", "Object"};
  return names[v.index()];
}

std::string DescribeValue(const JavaValue& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int32_t i) const { return std::to_string(i); }
    // The suffix tells a long from an int: 5 held as int64_t prints as 5L, as int32_t as 5.
    std::string operator()(int64_t i) const { return std::to_string(i) + "L"; }
    std::string operator()(double d) const { return fmt::format("{}", d); }
    // The quotes keep a string holding the text null apart from a real null.
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
    std::string operator()(const JavaObjectPtr& o) const { return o ? o->className() : "null"; }
  };
  return std::visit(Visitor{}, v);
}

// Only the null alternative becomes nullopt; an empty string stays a string, and other types are
// left to JavaAs.
std::optional<std::string> JavaStringOrNull(const JavaValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return JavaAs<std::string>(v);
}

// The fallback for subclasses: they answer the methods they know and pass the rest here, so an
// unknown name ends as NoSuchMethodError with class and method.
JavaValue JavaObject::Call(std::string_view method, const JavaArgs&) {
  throw JavaError("java.lang.NoSuchMethodError", fmt::format("{}.{}", m_class, method));
}

JavaBridge& JavaBridge::Instance() {
  static JavaBridge bridge;
  return bridge;
}

// Registering a name again replaces its entry; calls already running keep the old implementation
// through their own shared pointer.
void JavaBridge::RegisterClass(std::string name, JavaClassImpl impl) {
  std::lock_guard lock(m_mutex);
  m_classes[std::move(name)] = std::make_shared<const JavaClassImpl>(std::move(impl));
}

void JavaBridge::UnregisterAll() {
  std::lock_guard lock(m_mutex);
  m_classes.clear();
  // The deep link goes too, so activities made afterwards carry an intent without data.
  m_intentData.reset();
}

bool JavaBridge::HasClass(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  return m_classes.contains(name);
}

JavaValue JavaBridge::CallStatic(std::string_view className, std::string_view method, const JavaArgs& args) {
  std::shared_ptr<const JavaClassImpl> impl;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_classes.find(className);
    if (it == m_classes.end()) throw JavaError("java.lang.ClassNotFoundException", std::string(className));
    // The copied pointer keeps the implementation alive once the lock is released, even if another
    // thread replaces or unregisters the class during the call.
    impl = it->second;
  }
  auto m = impl->statics.find(method);
  if (m == impl->statics.end()) throw JavaError("java.lang.NoSuchMethodError", fmt::format("{}.{}", className, method));
  return m->second(args);  // outside the lock: a method may call back into the bridge
}

JavaObjectPtr JavaBridge::New(std::string_view className, const JavaArgs& args) {
  std::shared_ptr<const JavaClassImpl> impl;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_classes.find(className);
    if (it == m_classes.end()) throw JavaError("java.lang.ClassNotFoundException", std::string(className));
    impl = it->second;
  }
  // A class may be registered with static methods alone; creating an object of it fails here under
  // the JVM's constructor name, <init>.
  if (!impl->construct) throw JavaError("java.lang.NoSuchMethodError", fmt::format("{}.<init>", className));
  // Runs outside the lock like static methods, so a constructor can use the bridge too.
  return impl->construct(args);
}

// Needs no registered class: the interface name is not looked up, and calls are left to the
// handler.
JavaObjectPtr JavaBridge::Proxy(std::string interfaceName, JavaProxy::Handler handler) {
  return std::make_shared<JavaProxy>(std::move(interfaceName), std::move(handler));
}

namespace {

class Intent final : public JavaObject {
 public:
  explicit Intent(std::optional<std::string> data) : JavaObject("android.content.Intent"), m_data(std::move(data)) {}
  JavaValue Call(std::string_view method, const JavaArgs& args) override {
    // Without data the answer is a Java null, which JavaStringOrNull turns into nullopt.
    if (method == "getDataString") return m_data ? JavaValue(*m_data) : JavaValue();
    return JavaObject::Call(method, args);
  }

 private:
  std::optional<std::string> m_data;
};

class Activity final : public JavaObject {
 public:
  explicit Activity(std::optional<std::string> data) : JavaObject("android.app.Activity"), m_data(std::move(data)) {}
  JavaValue Call(std::string_view method, const JavaArgs& args) override {
    // Each call builds a new Intent from the activity's own copy of the data, so two results are
    // equal in content but not the same object.
    if (method == "getIntent") return JavaValue(std::static_pointer_cast<JavaObject>(std::make_shared<Intent>(m_data)));
    return JavaObject::Call(method, args);
  }

 private:
  std::optional<std::string> m_data;
};

}  // namespace

// Returns a new snapshot each time: a later SetIntentData shows only in activities fetched after
// it.
JavaObjectPtr JavaBridge::CurrentActivity() {
  std::lock_guard lock(m_mutex);
  return std::make_shared<Activity>(m_intentData);
}

// Passing nullopt clears the stored link.
void JavaBridge::SetIntentData(std::optional<std::string> deeplink) {
  std::lock_guard lock(m_mutex);
  m_intentData = std::move(deeplink);
}

}  // namespace android
