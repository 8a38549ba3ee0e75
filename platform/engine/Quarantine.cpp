/*
 * Sets a file aside by renaming it to a name built from the current time, takes its companion
 * files along, then prunes older copies. The record of copies lives in the file names alone:
 * ListCopies scans the directory and parses the names back into seconds and serial, and both the
 * pruning and QuarantinedCopies rely on its newest-first order. Pruning comes after a successful
 * rename, so a failed move removes nothing.
 */
#include "platform/engine/Quarantine.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMark = ".corrupt-";

struct Copy {
  int64_t seconds;
  int64_t serial;  // 0 for the plain name, n for ".<n>"
  fs::path path;
};

std::optional<int64_t> Digits(std::string_view text) {
  // An int64_t holds any 18-digit number, so the length limit rules out overflow before parsing;
  // the check on end below rejects trailing text, as in "170-wal".
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "<name>.corrupt-<seconds>[.<n>]" exactly; companions and anything else do not match.
std::optional<Copy> ParseCopy(const fs::path& entry, std::string_view fileName) {
  std::string name = entry.filename().string();
  std::string_view rest(name);
  if (rest.size() <= fileName.size() + kMark.size() || rest.substr(0, fileName.size()) != fileName ||
      rest.substr(fileName.size(), kMark.size()) != kMark)
    return std::nullopt;
  rest.remove_prefix(fileName.size() + kMark.size());
  std::string_view seconds = rest, serial;
  if (size_t dot = rest.find('.'); dot != std::string_view::npos) {
    seconds = rest.substr(0, dot);
    serial = rest.substr(dot + 1);
    // An empty serial stands for the plain name and counts as 0 below, so a name ending in a bare
    // dot has to be turned away here.
    if (serial.empty()) return std::nullopt;
  }
  auto s = Digits(seconds);
  auto n = serial.empty() ? std::optional<int64_t>(0) : Digits(serial);
  if (!s || !n) return std::nullopt;
  return Copy{*s, *n, entry};
}

std::vector<Copy> ListCopies(const fs::path& file) {
  std::vector<Copy> copies;
  std::error_code ec;
  fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::string fileName = file.filename().string();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto copy = ParseCopy(it->path(), fileName)) copies.push_back(std::move(*copy));
  }
  // Compares the parsed numbers, not file times or text: 200 comes before 100.10, which comes
  // before 100.9 and then plain 100.
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return std::tie(a.seconds, a.serial) > std::tie(b.seconds, b.serial);
  });
  return copies;
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  // Looks at the link itself, so a dangling symlink also counts as a taken name.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

QuarantineResult Quarantine(const fs::path& file, const QuarantineOptions& options) {
  QuarantineResult result;
  int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  fs::path aside = file;
  aside += fmt::format("{}{}", kMark, seconds);
  // A name already taken (two faults in one second) gets the next serial; nothing is replaced.
  for (int serial = 1; Exists(aside) || std::any_of(options.companions.begin(), options.companions.end(),
                                                    [&](const std::string& s) { return Exists(fs::path(aside) += s); });
       ++serial) {
    // Serials 1 to 1000 are tried; a name is free when neither it nor a companion name built on it
    // is found.
    if (serial > 1000) {
      result.error = "no free name to set the file aside under";
      return result;
    }
    aside = file;
    aside += fmt::format("{}{}.{}", kMark, seconds, serial);
  }
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec) {
    result.error = ec.message();
    return result;
  }
  result.moved = true;
  result.aside = aside;
  for (const std::string& suffix : options.companions) {
    fs::path from = fs::path(file) += suffix;
    if (!Exists(from)) continue;
    // A companion that cannot be renamed leaves moved and error as they are, since the main file
    // is already aside.
    std::error_code companionEc;
    fs::rename(from, fs::path(aside) += suffix, companionEc);
  }

  int keep = std::max(options.keep, 1);
  std::vector<Copy> copies = ListCopies(file);
  int kept = 0;
  for (const Copy& copy : copies) {
    if (copy.path == aside) continue;  // the copy just made always stays
    // With keep at 3, the first two entries to get here stay (1 and 2 are below 3) and the rest
    // go.
    if (++kept < keep) continue;       // it counts as one of the kept
    std::error_code removeEc;
    if (fs::remove(copy.path, removeEc)) result.removed.push_back(copy.path);
    for (const std::string& suffix : options.companions) {
      fs::path companion = fs::path(copy.path) += suffix;
      if (fs::remove(companion, removeEc)) result.removed.push_back(companion);
    }
  }
  return result;
}

std::vector<fs::path> QuarantinedCopies(const fs::path& file) {
  std::vector<fs::path> paths;
  for (Copy& copy : ListCopies(file)) paths.push_back(std::move(copy.path));
  return paths;
}

}  // namespace engine
