// The game's server table: per service a logical URL, its production mirror base URLs and its
// test-mode base URLs, plus the production ping targets. A setting (JSON text or a file), with a
// compiled default whose hosts are all under ".invalid" (never reachable by accident).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct ServerEntry {
  std::string name;                  // role, for logs and probes ("logic", "analytics", ...)
  std::string url;                   // the logical URL scripts address (http, no path)
  std::vector<std::string> mirrors;  // production base URLs, in order of preference
  std::vector<std::string> test;     // test-mode base URLs; "{server}" is the selected test server
};

struct PingTarget {
  std::string url;
  std::string method = "GET";
};

struct ServerTable {
  // The setting: JSON text, or the path of a JSON file, of this shape:
  //   {"services":[{"name":..,"url":..,"mirrors":[..],"test":[..]}, ..],
  //    "pings":[{"url":..,"method":"GET"}], "testServer":"dev1"}
  static constexpr std::string_view kSettingKey = "NET_SERVER_TABLE";

  std::vector<ServerEntry> services;
  std::vector<PingTarget> pings;  // production only
  std::string defaultTestServer = "dev1";

  static ServerTable Default();
  // Null with a reason for malformed JSON or a wrong shape (a URL that does not parse is not an
  // error here: the channel table skips it with a warning).
  static std::optional<ServerTable> Parse(std::string_view json, std::string* error);
  // The setting's table: the default when the setting is empty; null with a reason naming the
  // setting when the file cannot be read or the table is malformed.
  static std::optional<ServerTable> Load(std::string* error);
  // As Load, but a bad setting is logged and the default used (tools that must still answer).
  static ServerTable FromSettings();

  // A test URL whose "{server}" marks would grow it past this is skipped (logged).
  static constexpr size_t kMaxExpandedUrlBytes = 8192;
  // The base URLs of one service for the mode; "{server}" replaced by testServer.
  std::vector<std::string> ConfigsFor(const ServerEntry& e, bool testMode, std::string_view testServer) const;
};

}  // namespace net
