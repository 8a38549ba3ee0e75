// The one rule for a stored file that cannot be read (player prefs, the database): it is moved
// aside, never deleted or overwritten, under a timestamped name; of one file's set-aside copies
// only the newest few are kept, and the copy just made is never removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct QuarantineOptions {
  // Files that belong to the one set aside and go with it, named by suffix ("-journal", "-wal"):
  // FILE-journal becomes ASIDE-journal. Missing ones are skipped.
  std::vector<std::string> companions;
  // How many set-aside copies of one file stay (the newest by their names); at least 1.
  int keep = 3;
};

struct QuarantineResult {
  bool moved = false;
  std::filesystem::path aside;  // where the file went
  std::string error;            // why it could not be moved (the file stays where it was)
  std::vector<std::filesystem::path> removed;  // older copies (and their companions) let go
};

// Moves file to "<file>.corrupt-<unix seconds>" (".corrupt-<seconds>.<n>" when that name is
// taken), then removes the oldest earlier copies beyond options.keep. Never throws.
QuarantineResult Quarantine(const std::filesystem::path& file, const QuarantineOptions& options = {});

// The set-aside copies of file, newest first (companions not listed).
std::vector<std::filesystem::path> QuarantinedCopies(const std::filesystem::path& file);

}  // namespace engine
