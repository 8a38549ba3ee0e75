/*
 * Passes error texts and restart-window requests to whichever handlers are installed, held as
 * plain function pointers that are null until set, with the sink and its context replaced as a
 * pair.
 */
#include "boot/core/ErrorReport.h"

#include "platform/engine/Log.h"

namespace {
ErrorReport::Sink g_sink = nullptr;
void* g_context = nullptr;
ErrorReport::RestartWindowOpener g_opener = nullptr;
}  // namespace

void ErrorReport::SetSink(Sink sink, void* context) {
  g_sink = sink;
  g_context = context;
}

void ErrorReport::ClearSink(void* context) {
  if (g_context != context) return;
  // The restart-window opener is separate and stays installed.
  g_sink = nullptr;
  g_context = nullptr;
}

bool ErrorReport::HasSink() { return g_sink != nullptr; }

void ErrorReport::RecordDBException(std::string_view text) {
  if (g_sink != nullptr) g_sink(g_context, text);
}

void ErrorReport::SetRestartWindowOpener(RestartWindowOpener opener) { g_opener = opener; }

void ErrorReport::OpenForceRestartWindow(std::string_view descKey) {
  if (g_opener != nullptr) return g_opener(descKey);
  engine::Log::Warningf("no crash watch to open the force-restart window ({})", descKey);
}
