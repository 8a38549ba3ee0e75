// The export list as data: the host classes and enumerations that scripts see, installed into
// each new environment (class tables under their dotted names, namespaces as nested tables,
// one metatable per class, one class table per environment). Build it at start-up; one host
// may have its own, beside others in the same process.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "platform/script/ClassBinding.h"
#include "platform/script/EnumBinding.h"

namespace script {

class Registry {
 public:
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  template <class T>
  Registry& Add(ClassBinding<T>& binding) {
    AddClass(binding.Release());
    return *this;
  }
  template <class T>
  Registry& Add(ClassBinding<T>&& binding) {
    return Add(binding);
  }

  // Members for a class registered on its own elsewhere (extension operations of another
  // subsystem): they join that class's members under its name, whichever is added first. A
  // member that the class already has is a programming error (std::logic_error).
  template <class T>
  Registry& Extend(ClassBinding<T>& binding) {
    ExtendClass(binding.Release());
    return *this;
  }
  template <class T>
  Registry& Extend(ClassBinding<T>&& binding) {
    return Extend(binding);
  }

  template <class E>
  Registry& Add(EnumBinding<E>& binding) {
    AddEnum(binding.Release());
    return *this;
  }
  template <class E>
  Registry& Add(EnumBinding<E>&& binding) {
    return Add(binding);
  }

  // Names of everything registered (tests, the exec console's listing).
  std::vector<std::string> Names() const;
  const detail::ClassInfo* FindClass(const std::string& fullName) const;
  // Everything registered, in registration order (the API reference reads these).
  std::vector<const detail::ClassInfo*> Classes() const;
  std::vector<const detail::EnumInfo*> Enums() const;

  // Creates the tables in L and enters the classes into L's own class table (the environment
  // keeps them alive from then on, so the registry may go first). Raises Lua errors (run it
  // protected: LuaEnv::Install does).
  void InstallInto(lua_State* L) const;

 private:
  struct Storage {
    std::vector<std::unique_ptr<detail::ClassInfo>> classes;
    std::vector<std::unique_ptr<detail::EnumInfo>> enums;
    std::vector<std::unique_ptr<detail::ClassInfo>> pendingExtensions;  // their class comes later
  };
  void AddClass(std::unique_ptr<detail::ClassInfo> info);
  void ExtendClass(std::unique_ptr<detail::ClassInfo> extension);
  static void Merge(detail::ClassInfo& target, detail::ClassInfo& extension);
  // A plain form (ClassBinding::PlainWhen) names every getter of its class.
  static void CheckPlainForm(const detail::ClassInfo& info);
  void AddEnum(std::unique_ptr<detail::EnumInfo> info);

  // Shared with every environment it was installed into: their closures point into it.
  std::shared_ptr<Storage> m_storage;
};

}  // namespace script
