/*
 * Keeps one ordered list of content kinds and picks from it by asking each kind whether it
 * recognises a directory. PrepareContent is meant to run before the host starts its modules and
 * StartContent afterwards; both take the first match, so they agree on the kind as long as the
 * list and the directory stay the same.
 */
#include "boot/ContentKinds.h"

#include <fmt/format.h>

#include "boot/PackedContent.h"

namespace boot {
namespace {

// Packed content first: it is what shipped content is; other kinds register themselves.
std::vector<ContentKind>& Kinds() {
  // Built on first use, so a kind registered by a static object in another source file finds the
  // list ready whatever the order of initialisation.
  static std::vector<ContentKind> kinds{PackedContentKind()};
  return kinds;
}

}  // namespace

ContentKindRegistration::ContentKindRegistration(ContentKind kind) { Kinds().push_back(std::move(kind)); }

const std::vector<ContentKind>& ContentKinds() { return Kinds(); }

bool PrepareContent(const std::filesystem::path& dir, std::string* error) {
  for (const ContentKind& kind : Kinds())
    if (kind.detects(dir)) return !kind.prepare || kind.prepare(dir, error);
  return true;
}

bool StartContent(Host& host, const std::filesystem::path& dir, std::string* error) {
  std::string expected;
  for (const ContentKind& kind : Kinds()) {
    // The first match is final: if its start fails, no later kind is tried.
    if (kind.detects(dir)) return kind.start(host, dir, error);
    // Collects the error text as it goes: kinds expecting "a" and "b" give "a or b".
    expected += expected.empty() ? kind.expects : " or " + kind.expects;
  }
  *error = fmt::format("{} holds no runnable content (expected {})", dir.string(),
                       expected.empty() ? std::string("a content kind built into this host") : expected);
  return false;
}

}  // namespace boot
