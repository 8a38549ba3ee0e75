// The crash watch: collects the error details reported by scripts and subsystems for the
// force-restart flow. This is the part other subsystems call today (registration and the
// database record); counting reports and the force-restart window join it with the scene work.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ExceptionMonitor {
 public:
  // The newest monitor registers itself as the instance (one per start-up scene); it
  // unregisters when destroyed.
  ExceptionMonitor();
  ~ExceptionMonitor();
  ExceptionMonitor(const ExceptionMonitor&) = delete;
  ExceptionMonitor& operator=(const ExceptionMonitor&) = delete;

  // The registered monitor, or null.
  static ExceptionMonitor* Instance();

  // Appends "****\n" + str to the registered monitor's details; counts nothing. Without a
  // monitor it does nothing. The database layer reports through boot/core/ErrorReport, which
  // lands here; this is the same call for code above boot/core. The details
  // keep at most kMaxDetailBytes: the oldest records go first.
  static void RecordDBException(std::string_view str);

  // Clears the details and exceptionDetailCount; totalExceptionCount stays.
  void ResetExceptionDetail();

  static constexpr size_t kMaxDetailBytes = 256 * 1024;

  int32_t tolerateExceptionCount = 30;
  int32_t totalExceptionCount = 0;
  int32_t exceptionDetailCount = 0;
  std::string exceptionDetailStr;
};
