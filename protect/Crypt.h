// The byte scrambler of script and data files: a repeating-key XOR that starts at key position
// 0 for every buffer, so one call both scrambles and unscrambles. Stateless; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class Crypt {
 public:
  // XOR with the scrambler key of ProtectSettings::CryptKey(), in place, one pass, no allocation.
  static void CryptBytes(std::span<std::byte> buffer);
  static void CryptBytes(std::span<char> buffer) { CryptBytes(std::as_writable_bytes(buffer)); }
  // The same with an explicit key (any non-empty key; the scrambler key has 61 characters).
  static void CryptBytes(std::span<std::byte> buffer, std::string_view key);

  // Scrambles sourceFileFullName into targetFileFullName without holding the file in memory.
  // The target is replaced only once the whole output is on disk (temp file + rename), so a
  // failure leaves it as it was, and the same path may be given for both (in-place). A target
  // that is not a regular file (a device, FIFO, directory) is refused; temporaries of the
  // target left by killed earlier runs are removed first.
  // False on failure, with error saying what failed, on which file and why.
  static bool CryptFile(const std::filesystem::path& sourceFileFullName,
                        const std::filesystem::path& targetFileFullName, std::string* error = nullptr);
  static bool CryptFile(const std::filesystem::path& sourceFileFullName,
                        const std::filesystem::path& targetFileFullName, std::string_view key, std::string* error);

  // True when the first byte other than tab, LF, CR and blank is '{' or '['.
  static bool IsJsonStarted(std::span<const std::byte> bytes);
  static bool IsJsonStarted(std::nullopt_t) { return false; }
  // The same test on a text (UTF-8; a non-ASCII first character never counts as JSON).
  static bool IsJsonStart(std::string_view json);
  static bool IsJsonStart(std::nullopt_t) { return false; }

  // The negation of the JSON test for a present argument; an absent one is not scrambled.
  static bool IsEncrypted(std::span<const std::byte> bytes) { return !IsJsonStarted(bytes); }
  static bool IsEncrypted(std::nullopt_t) { return false; }
  static bool IsEncryptedText(std::string_view text) { return !IsJsonStart(text); }
  static bool IsEncryptedText(std::nullopt_t) { return false; }
};
