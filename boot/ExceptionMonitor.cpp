#include "boot/ExceptionMonitor.h"

#include "boot/core/ErrorReport.h"

namespace {
ExceptionMonitor* g_instance = nullptr;

void RecordInto(void* context, std::string_view str) {
  auto* monitor = static_cast<ExceptionMonitor*>(context);
  monitor->exceptionDetailStr += "****\n";
  monitor->exceptionDetailStr += str;
  std::string& details = monitor->exceptionDetailStr;
  if (details.size() > ExceptionMonitor::kMaxDetailBytes) {
    // Drop whole records from the front so the text still starts at a "****\n".
    size_t cut = details.find("****\n", details.size() - ExceptionMonitor::kMaxDetailBytes);
    details.erase(0, cut == std::string::npos ? details.size() - ExceptionMonitor::kMaxDetailBytes : cut);
  }
}
}  // namespace

ExceptionMonitor::ExceptionMonitor() {
  g_instance = this;
  ErrorReport::SetSink(&RecordInto, this);
}

ExceptionMonitor::~ExceptionMonitor() {
  if (g_instance == this) g_instance = nullptr;
  ErrorReport::ClearSink(this);
}

ExceptionMonitor* ExceptionMonitor::Instance() { return g_instance; }

void ExceptionMonitor::RecordDBException(std::string_view str) { ErrorReport::RecordDBException(str); }

void ExceptionMonitor::ResetExceptionDetail() {
  exceptionDetailCount = 0;
  exceptionDetailStr.clear();
}
