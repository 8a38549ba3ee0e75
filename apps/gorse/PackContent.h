// The content builder behind `gorse pack`: from a source tree with a labels file it writes the
// bundles and the catalogue (reproducibly), and compares two builds for `gorse pack --diff`.
#pragma once
#include <filesystem>
#include <string>

namespace gorse::cli {

inline constexpr const char* kLabelsFile = "labels.json";

struct ContentBuildStats {
  int assets = 0;
  int bundles = 0;
};

// Reads SRC/labels.json and writes OUT/content/. False with a reason on any error (nothing of
// a failed build is published: the catalogue is written last).
bool BuildContent(const std::filesystem::path& src, const std::filesystem::path& out, ContentBuildStats& stats,
                  std::string* error);

// Prints what a player holding OLD would download to reach NEW (either a content dir or a pack
// output with content/); returns an exit status.
int DiffContent(const std::filesystem::path& oldDir, const std::filesystem::path& newDir);

}  // namespace gorse::cli
