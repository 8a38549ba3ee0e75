// The export list as data: the host classes and enumerations that scripts see, installed into
// each new environment (class tables under their dotted names, namespaces as nested tables,
// one metatable per class). Build it once at start-up; it must outlive the environments.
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
  Registry() = default;
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  template <class T>
  Registry& Add(ClassBinding<T>& binding) {
    std::unique_ptr<detail::ClassInfo> info = binding.Release();
    detail::ClassSlot<T>::info = info.get();
    detail::SetDynamicClass(typeid(T), info.get());
    m_classes.push_back({std::move(info), [](detail::ClassInfo* gone) {
                           if (detail::ClassSlot<T>::info == gone) {
                             detail::ClassSlot<T>::info = nullptr;
                             detail::SetDynamicClass(typeid(T), nullptr);
                           }
                         }});
    return *this;
  }
  template <class T>
  Registry& Add(ClassBinding<T>&& binding) {
    return Add(binding);
  }

  template <class E>
  Registry& Add(EnumBinding<E>& binding) {
    std::unique_ptr<detail::EnumInfo> info = binding.Release();
    detail::EnumSlot<E>::info = info.get();
    m_enums.push_back({std::move(info), [](detail::EnumInfo* gone) {
                         if (detail::EnumSlot<E>::info == gone) detail::EnumSlot<E>::info = nullptr;
                       }});
    return *this;
  }
  template <class E>
  Registry& Add(EnumBinding<E>&& binding) {
    return Add(binding);
  }

  // Names of everything registered (tests, the exec console's listing).
  std::vector<std::string> Names() const;
  const detail::ClassInfo* FindClass(const std::string& fullName) const;

  // Creates the tables in L; raises Lua errors (run it protected: LuaEnv::Install does).
  void InstallInto(lua_State* L) const;

 private:
  struct ClassEntry {
    std::unique_ptr<detail::ClassInfo> info;
    void (*unbind)(detail::ClassInfo*);
  };
  struct EnumEntry {
    std::unique_ptr<detail::EnumInfo> info;
    void (*unbind)(detail::EnumInfo*);
  };
  std::vector<ClassEntry> m_classes;
  std::vector<EnumEntry> m_enums;
};

}  // namespace script
