// The Java bridge contract, headless: static calls by class and method name with typed
// arguments and results, constructing objects by class name, host-side proxies implementing
// Java interfaces, and the current activity with its intent data. Classes are registered
// implementations (the plug-in stand-ins in PluginStandIns.h are the ones the host uses).
// Thread safety: every member may be called from any thread; calls into one class run under
// no lock of the bridge (an implementation guards its own state).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace android {

class JavaObject;
using JavaObjectPtr = std::shared_ptr<JavaObject>;

// What crosses the bridge: null, boolean, int, long, double, String, or an object.
using JavaValue = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, JavaObjectPtr>;
using JavaArgs = std::vector<JavaValue>;

std::string_view JavaTypeName(const JavaValue& v);  // "null", "boolean", "int", "long", "double", "String", "Object"
std::string DescribeValue(const JavaValue& v);      // for journals and messages

// A Java exception, as the bridge hands it to the host.
class JavaError : public std::runtime_error {
 public:
  JavaError(std::string javaClass, const std::string& message)
      : std::runtime_error(javaClass + ": " + message), m_class(std::move(javaClass)) {}
  const std::string& javaClass() const { return m_class; }

 private:
  std::string m_class;
};

class JavaObject {
 public:
  explicit JavaObject(std::string className) : m_class(std::move(className)) {}
  virtual ~JavaObject() = default;
  const std::string& className() const { return m_class; }
  // Instance call by method name; unknown methods throw NoSuchMethodError.
  virtual JavaValue Call(std::string_view method, const JavaArgs& args);

 private:
  std::string m_class;
};

// A Java interface implemented on the host side: every call goes to the handler.
class JavaProxy final : public JavaObject {
 public:
  using Handler = std::function<JavaValue(std::string_view method, const JavaArgs& args)>;
  JavaProxy(std::string interfaceName, Handler handler) : JavaObject(std::move(interfaceName)), m_handler(std::move(handler)) {}
  JavaValue Call(std::string_view method, const JavaArgs& args) override { return m_handler(method, args); }

 private:
  Handler m_handler;
};

// One registered class: its static methods and its constructor.
struct JavaClassImpl {
  std::map<std::string, std::function<JavaValue(const JavaArgs&)>, std::less<>> statics;
  std::function<JavaObjectPtr(const JavaArgs&)> construct;  // absent: no public constructor
};

class JavaBridge {
 public:
  static JavaBridge& Instance();

  void RegisterClass(std::string name, JavaClassImpl impl);
  void UnregisterAll();
  bool HasClass(std::string_view name) const;

  // Throws JavaError: ClassNotFoundException, NoSuchMethodError, or what the method throws.
  JavaValue CallStatic(std::string_view className, std::string_view method, const JavaArgs& args = {});
  JavaObjectPtr New(std::string_view className, const JavaArgs& args = {});
  JavaObjectPtr Proxy(std::string interfaceName, JavaProxy::Handler handler);

  // The activity the app runs in; its intent's data string is `deeplink` (absent: none).
  JavaObjectPtr CurrentActivity();
  void SetIntentData(std::optional<std::string> deeplink);

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<const JavaClassImpl>, std::less<>> m_classes;  // guarded
  std::optional<std::string> m_intentData;                                              // guarded
};

// Typed reading of results and arguments; a mismatch is a Java ClassCastException.
template <typename T>
T JavaAs(const JavaValue& v) {
  if (auto* p = std::get_if<T>(&v)) return *p;
  throw JavaError("java.lang.ClassCastException", std::string(JavaTypeName(v)) + " is not the expected type");
}
// A String result that may be null.
std::optional<std::string> JavaStringOrNull(const JavaValue& v);

}  // namespace android
