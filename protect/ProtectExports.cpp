/*
 * Builds the script bindings of the protect classes and adds them to the registry. Most rows are
 * thin lambdas that forward to the C++ call and adapt what differs for scripts: absent arguments
 * become defaults, error strings become exceptions, and in-place changes become returned copies.
 * The file paths given to CryptFile are checked by ConfinedPath first. DictBinding supplies the
 * rows that both dictionary classes share, so a change there reaches both.
 */
#include "protect/ProtectExports.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "boot/core/PathHelper.h"
#include "platform/engine/ConfinedPath.h"
#include "protect/Base32.h"
#include "protect/Crypt.h"
#include "protect/EncryptedStringDict.h"
#include "protect/EncryptionHandler.h"
#include "protect/SimpleStringDict.h"

namespace {

namespace fs = std::filesystem;

// Scripts name files by full path; they may only reach files under the writable directory.
// The returned path is the resolved one that was checked: act on it, not on the input.
fs::path ConfinedPath(const std::string& path, const char* what, engine::PathAccess access) {
  // The writable directory is the single root, so a path that does not resolve under it is
  // refused.
  const engine::PathRoot roots[] = {{PathHelper::GetWritablePath(), true}};
  std::string error;
  std::optional<fs::path> full = engine::ConfinePath(path, roots, {.access = access}, &error);
  // The what prefix tells the script which argument was refused, for example source or target.
  if (!full) throw std::runtime_error(std::string(what) + ": " + error);
  return *full;
}

// Both dictionary classes expose the same rows.
template <class Dict>
script::ClassBinding<Dict> DictBinding(const char* name) {
  // Dict is a compile-time contract: a class bound here must offer every method named below with
  // matching arguments, plus formatVersion, or the template does not compile.
  script::ClassBinding<Dict> b(name);
  // Create's result is turned into a shared_ptr, so the dictionary lives as long as some holder
  // still refers to it.
  b.Static("Create", [](const std::string& fileName) { return std::shared_ptr<Dict>(Dict::Create(fileName)); })
      .Method("Get", [](Dict& d, const std::string& key) { return d.Get(key); })
      .Method("Set", [](Dict& d, const std::string& key, const std::string& value) { d.Set(key, value); })
      .Method("HasKey", [](Dict& d, const std::string& key) { return d.HasKey(key); })
      .Method("Remove", [](Dict& d, const std::string& key) { return d.Remove(key); })
      .Method("Clear", [](Dict& d) { return d.Clear(); })
      .Method("IsEmpty", [](Dict& d) { return d.IsEmpty(); })
      .Method("Serialize", [](Dict& d) { return d.Serialize(); })
      .Method("Deserialize", [](Dict& d) { d.Deserialize(); })
      .Method("ToJson", [](Dict& d) { return d.ToJson(); })
      .Method("FromJson",
              [](Dict& d, const std::string& json) {
                // FromJson reports bad JSON as false with a message; scripts get it as an
                // exception, so a call that returns has succeeded in parsing. A failed save
                // afterwards does not throw for EncryptedStringDict, which still returns true.
                std::string error;
                if (!d.FromJson(json, &error)) throw std::runtime_error(error);
              })
      .Method("ReadException", [](Dict& d) { d.ReadException("requested by script"); })
      .Method("ParseException", [](Dict& d) { d.ParseException("requested by script"); })
      .Property("formatVersion", [](Dict& d) { return d.formatVersion; });
  return b;
}

}  // namespace

// Adds five classes in all. Names given here are what scripts see, so renaming a row breaks the
// scripts that call it.
void RegisterProtectExports(script::Registry& registry) {
  // Lua strings are immutable: CryptBytes returns the scrambled bytes instead of changing them.
  registry.Add(script::ClassBinding<Crypt>("Crypt")
                   .Static("CryptBytes",
                           [](std::vector<uint8_t> bytes) {
                             // The vector was taken by value, so the scrambling works on this
                             // lambda's own copy, which is then handed back.
                             Crypt::CryptBytes(std::as_writable_bytes(std::span(bytes)));
                             return bytes;
                           })
                   .Static("CryptFile",
                           [](const std::string& source, const std::string& target) {
                             std::string error;
                             // Both paths are resolved before CryptFile is entered, so a refused
                             // target means that the source is not processed either. Each is
                             // checked for the access it needs: reading for the source, writing
                             // for the target.
                             if (!Crypt::CryptFile(ConfinedPath(source, "source", engine::PathAccess::Read), ConfinedPath(target, "target", engine::PathAccess::Write), &error))
                               throw std::runtime_error(error);
                           })
                   .Static("IsEncrypted", [](std::optional<std::string> data) {
                     // An absent argument is passed on as nullopt instead of being turned into an
                     // empty text, which leaves the answer for that case to Crypt.
                     return data ? Crypt::IsEncryptedText(*data) : Crypt::IsEncryptedText(std::nullopt);
                   }));

  // Kept in a variable because one more row must be added before it is registered; the encrypted
  // dictionary has no such row and goes in directly.
  auto simple = DictBinding<SimpleStringDict>("SimpleStringDict");
  // A copy of the plain map as a table (a Lua table cannot alias the host's map).
  simple.Method("GetDataDict", [](SimpleStringDict& d) {
    // Copying into a std::map also orders the pairs by key. Changes that a script makes to the
    // table do not reach the dictionary; it has to call Set.
    return std::map<std::string, std::string>(d.GetDataDict().begin(), d.GetDataDict().end());
  });
  registry.Add(simple);
  registry.Add(DictBinding<EncryptedStringDict>("EncryptedStringDict"));

  registry.Add(script::ClassBinding<Base32>("Base32")
                   .Static("Encode", [](int32_t value, std::optional<bool> padding) {
                     // Leaving out the second argument means no padding, and Decode below answers
                     // 0 for an absent code.
                     return Base32::Encode(value, padding.value_or(false));
                   })
                   .Static("Decode", [](std::optional<std::string> code) { return code ? Base32::Decode(*code) : 0; }));

  // Encrypt and Decrypt accept an absent text and answer with an empty one, while the digest rows
  // require their arguments. The single-block calls of EncryptionHandler have no row here.
  registry.Add(script::ClassBinding<EncryptionHandler>("EncryptionHandler")
                   .Static("Encrypt", [](std::optional<std::string> msg) { return msg ? EncryptionHandler::Encrypt(*msg) : ""; })
                   .Static("Decrypt",
                           [](std::optional<std::string> msg) { return msg ? EncryptionHandler::Decrypt(*msg) : ""; })
                   .Static("GetMD5", [](const std::string& msg) { return EncryptionHandler::GetMD5(msg); })
                   .Static("GetHMAC_SHA1", [](const std::string& data) { return EncryptionHandler::GetHMAC_SHA1(data); })
                   .Static("GetHMAC_SHA256", [](const std::string& key, const std::string& data) {
                     return EncryptionHandler::GetHMAC_SHA256(key, data);
                   })
                   .Static("GetHMAC_SHA256HEX", [](const std::string& key, const std::string& data) {
                     return EncryptionHandler::GetHMAC_SHA256HEX(key, data);
                   }));
}
