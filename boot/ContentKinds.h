// The kinds of content `gorse run` can start on a Host: each says how it recognises a content
// directory and how it starts in the host's engine. A kind registers itself once, statically
// (the demo in examples/demo does; the start-up chain of shipped content joins the same way).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace boot {

class Host;

struct ContentKind {
  std::string name;
  std::string expects;  // what a directory of this kind holds, for the error text ("demo.json")
  std::function<bool(const std::filesystem::path& dir)> detects;
  // Optional, before the host starts its modules: settings the kind's content needs (where the
  // content system finds the packed catalogue); false with a reason.
  std::function<bool(const std::filesystem::path& dir, std::string* error)> prepare;
  // Creates the content's objects and scenes in host.engine(); false with a reason.
  std::function<bool(Host& host, const std::filesystem::path& dir, std::string* error)> start;
};

struct ContentKindRegistration {
  explicit ContentKindRegistration(ContentKind kind);
};

const std::vector<ContentKind>& ContentKinds();

// Runs the prepare step of the first registered kind that recognises dir (none: true).
bool PrepareContent(const std::filesystem::path& dir, std::string* error);

// Starts the first registered kind that recognises dir; otherwise false with
// "<dir> holds no runnable content (expected <what the kinds expect>)".
bool StartContent(Host& host, const std::filesystem::path& dir, std::string* error);

}  // namespace boot
