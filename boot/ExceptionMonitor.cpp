#include "boot/ExceptionMonitor.h"

namespace {
ExceptionMonitor* g_instance = nullptr;
}  // namespace

ExceptionMonitor::ExceptionMonitor() { g_instance = this; }

ExceptionMonitor::~ExceptionMonitor() {
  if (g_instance == this) g_instance = nullptr;
}

ExceptionMonitor* ExceptionMonitor::Instance() { return g_instance; }

void ExceptionMonitor::RecordDBException(std::string_view str) {
  ExceptionMonitor* monitor = g_instance;
  if (monitor == nullptr) return;
  monitor->exceptionDetailStr += "****\n";
  monitor->exceptionDetailStr += str;
  std::string& details = monitor->exceptionDetailStr;
  if (details.size() > kMaxDetailBytes) {
    // Drop whole records from the front so the text still starts at a "****\n".
    size_t cut = details.find("****\n", details.size() - kMaxDetailBytes);
    details.erase(0, cut == std::string::npos ? details.size() - kMaxDetailBytes : cut);
  }
}

void ExceptionMonitor::ResetExceptionDetail() {
  exceptionDetailCount = 0;
  exceptionDetailStr.clear();
}
