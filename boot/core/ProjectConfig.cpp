// Build configuration and the client identification header.
#include "boot/core/ProjectConfig.h"

#include <fmt/format.h>

#include "boot/core/PlatformInterface.h"
#include "boot/core/Settings.h"

namespace {

// Drops control bytes and keeps the rest, so "a\r\nb" becomes "ab". The loop variable must be
// unsigned: as a signed char, UTF-8 bytes from 0x80 up would be negative, fail the 0x20 test and
// vanish.
std::string NoControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text)
    if (c >= 0x20 && c != 0x7f) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace

// Each field passes its current value as the fallback, so a setting that is absent leaves the
// field as it was.
void ProjectConfig::LoadFromSettings() {
  auto& s = Settings::Instance();
  CLIENT_VERSION = s.GetString("CLIENT_VERSION", CLIENT_VERSION);
  IS_TEST_MODE = s.GetBool("IS_TEST_MODE", IS_TEST_MODE);
  IS_LOG_ENABLED = s.GetBool("IS_LOG_ENABLED", IS_LOG_ENABLED);
  NET_CLIENT_HEADER_KEY = s.GetString("NET_CLIENT_HEADER_KEY", NET_CLIENT_HEADER_KEY);
}

bool ProjectConfig::IsAbroadVersion() {
  int channel = Tandem::PlatformInterface::Instance().GetChannel();
  return channel == static_cast<int>(Tandem::Channels::GOOGLEPLAY) || channel == static_cast<int>(Tandem::Channels::IOS_GLOBAL);
}

std::string ProjectConfig::GenerateClientHeader(std::string_view versionStr) {
  auto& p = Tandem::PlatformInterface::Instance();
  // One query at a time, in the order of the places: argument evaluation order is unspecified,
  // and every query may be a plug-in call.
  const int channel = p.GetChannel();
  const std::string os = NoControls(p.GetOSName());
  const std::string model = NoControls(p.GetDeviceModel());
  const std::string osVersion = NoControls(p.GetOSVersion());
  const std::string country = NoControls(p.GetCountry());
  // The two codes share one place without a separator: "460" and "01" give "46001". When both are
  // empty the place stays, as in system(CN##zh_CN), so later places keep their position.
  std::string network = NoControls(p.GetMCC());
  network += NoControls(p.GetMNC());
  const std::string language = NoControls(p.GetCurrentLanguage());
  // "abroad" is fixed text here; IsAbroadVersion is not consulted.
  return fmt::format("ver(1.0);game(pebble#C{}#{}#abroad);device({}#{}#stock#{});system({}#{}#{})", channel,
                     NoControls(versionStr), os, model, osVersion, country, network, language);
}
