// The seam through which subsystems below boot/ hand error details to the crash watch
// (ExceptionMonitor, which sits above them): they report here, the crash watch installs itself
// as the sink. Main thread only, like the crash watch.
#pragma once

#include <string_view>

class ErrorReport {
 public:
  // Receives every report; context is what SetSink was given.
  using Sink = void (*)(void* context, std::string_view text);

  // Replaces the current sink (the newest crash watch wins).
  static void SetSink(Sink sink, void* context);
  // Removes the sink only when context is the current one, so an older watch that goes away
  // never unhooks a newer one.
  static void ClearSink(void* context);
  static bool HasSink();

  // The database layer's error lines. Without a sink nothing happens.
  static void RecordDBException(std::string_view text);

  // Opening the forced-restart window with a text key (a view that cannot show what it must).
  // The crash watch installs the opener; without one the request is logged as a warning.
  using RestartWindowOpener = void (*)(std::string_view descKey);
  static void SetRestartWindowOpener(RestartWindowOpener opener);
  static void OpenForceRestartWindow(std::string_view descKey);
};
