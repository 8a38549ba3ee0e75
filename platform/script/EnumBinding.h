// Declares an enumeration that scripts see as a table of named integers and may pass as an
// integer or as a value's name:
//   registry.Add(script::EnumBinding<NetLib::ResultCode>("NetLib.ResultCode")
//                    .Value("Ok", NetLib::ResultCode::Ok).Value("Timeout", NetLib::ResultCode::Timeout));
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/script/Convert.h"

namespace script {

template <class E>
class EnumBinding {
 public:
  explicit EnumBinding(std::string fullName) : m_info(std::make_unique<detail::EnumInfo>()) {
    m_info->fullName = std::move(fullName);
    m_info->typeId = detail::TypeId<E>();
  }
  EnumBinding& Value(std::string name, E value) {
    m_info->values.emplace_back(std::move(name), static_cast<int64_t>(value));
    return *this;
  }
  std::unique_ptr<detail::EnumInfo> Release() { return std::move(m_info); }

 private:
  std::unique_ptr<detail::EnumInfo> m_info;
};

}  // namespace script
