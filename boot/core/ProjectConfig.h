// Build configuration (client version, test mode, log switch, client header name), read once
// at start from the settings, and the client identification header that scripts attach to
// their requests.
#pragma once

#include <string>
#include <string_view>

class ProjectConfig {
 public:
  inline static std::string CLIENT_VERSION = "0.1.0";
  inline static bool IS_TEST_MODE = false;
  inline static bool IS_LOG_ENABLED = false;
  inline static std::string NET_CLIENT_HEADER_KEY = "Gorse-Client";

  // Overrides the compiled defaults from the settings (start-up only).
  static void LoadFromSettings();

  // Channels 60 (GOOGLEPLAY) and 61 (IOS_GLOBAL).
  static bool IsAbroadVersion();
  // "ver(1.0);game(pebble#C{channel}#{version}#abroad);device({os}#{model}#stock#{osVersion});
  // system({country}#{mcc}{mnc}#{language})". Values are copied as given ('#', ';' and
  // parentheses included) except control characters, which are dropped so that no answer can
  // break the header line.
  static std::string GenerateClientHeader(std::string_view versionStr);
};
