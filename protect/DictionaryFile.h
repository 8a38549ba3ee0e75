// The on-disk form shared by both string dictionaries: a 4-byte version, then entries of
// (4-byte length, bytes) twice, little-endian, no count or checksum. Reading tells a missing
// file from an unreadable one; writing replaces the file atomically (temp + fsync + rename).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class DictionaryFile {
 public:
  static constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

  enum class ReadStatus { Missing, Failed, Read };
  // Missing: no regular file at path (a directory counts as missing). Failed: the file exists
  // but could not be opened or read (permission, I/O, descriptors, or over kMaxFileBytes).
  static ReadStatus ReadAll(const std::string& path, std::string* bytes, std::string* error);

  // Receives each complete entry; returns false (with error) to stop as a parse failure.
  using EntrySink = std::function<bool(std::string_view key, std::string_view value, std::string* error)>;
  // False on a parse failure: fewer than 4 bytes, a length or block cut short, a negative
  // length, a length beyond the bytes left (caught before any allocation), or a sink refusal.
  // The version and the entries before the failure have been delivered.
  static bool Parse(std::string_view bytes, int32_t* version, const EntrySink& sink, std::string* error);

  static void AppendInt32(std::string& out, int32_t value);
  static void AppendEntry(std::string& out, std::string_view key, std::string_view value);

  enum class WriteStatus { Written, OpenFailed, WriteFailed };
  // The old file stays whole until the new one is complete on disk.
  static WriteStatus WriteAll(const std::string& path, std::string_view bytes, std::string* error);

  // Removes "<path>.tmp-<pid>-<n>" files left by saves of other processes that died midway.
  static void RemoveStaleTemporaries(const std::string& path);

  // Test seam: runs after the temporary holds every byte and before it replaces the file.
  static void SetBeforeReplaceHookForTesting(std::function<void()> hook);
};
