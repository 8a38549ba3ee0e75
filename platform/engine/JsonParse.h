// The one way host code parses JSON text (settings, input scripts, content descriptions, player
// files, dictionary imports): iterative, so no input can exhaust the C stack, and with a nesting cap.
#pragma once

#include <string>
#include <string_view>

#include <rapidjson/fwd.h>

namespace engine {

// Far deeper than any file the host reads; a document nested deeper is refused, not parsed.
inline constexpr unsigned kJsonMaxDepth = 256;

struct JsonParseOptions {
  bool nanAndInf = false;  // accept NaN, Infinity and -Infinity (files that store raw floats)
  unsigned maxDepth = kJsonMaxDepth;
};

// Parses the whole of `text` into `doc`. On failure returns false, leaves `doc` null and sets
// *error to "<what>: <reason> at offset <n>", where `what` names the source (a file's path, or
// e.g. "settings JSON"). The caller includes <rapidjson/document.h> to read the result.
bool ParseJson(std::string_view text, rapidjson::Document& doc, std::string_view what, std::string* error,
               const JsonParseOptions& options = {});

}  // namespace engine
