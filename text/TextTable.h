// The text-table format: a UTF-8 JSON object whose members are all strings (key → text). Parsed
// whole before anything is merged, so a bad table leaves the texts as they were.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace text {

// Members in document order, names as written. False with *error naming `what` and the reason
// (not JSON, not an object, a member that is not a string, invalid UTF-8) and `out` empty.
bool ParseTextTable(std::string_view json, std::string_view what, std::vector<std::pair<std::string, std::string>>& out,
                    std::string* error);

// ASCII letters lower-cased (keys are compared this way; other scripts' letters are kept).
std::string LowerKey(std::string_view key);
void LowerKeyInPlace(std::string& key);
// Blanks (space, tab, CR, LF, vertical tab, form feed) removed from both ends.
std::string_view TrimBlanks(std::string_view s);

}  // namespace text
