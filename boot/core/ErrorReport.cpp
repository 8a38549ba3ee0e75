#include "boot/core/ErrorReport.h"

namespace {
ErrorReport::Sink g_sink = nullptr;
void* g_context = nullptr;
}  // namespace

void ErrorReport::SetSink(Sink sink, void* context) {
  g_sink = sink;
  g_context = context;
}

void ErrorReport::ClearSink(void* context) {
  if (g_context != context) return;
  g_sink = nullptr;
  g_context = nullptr;
}

bool ErrorReport::HasSink() { return g_sink != nullptr; }

void ErrorReport::RecordDBException(std::string_view text) {
  if (g_sink != nullptr) g_sink(g_context, text);
}
