// Making outside text safe to print: control characters and bytes that are not UTF-8 become
// visible escapes, for the console (device profiles, language names) and for JSON lines.
#pragma once

#include <string>
#include <string_view>

namespace boot {

// Control characters (C0, DEL) and bytes outside well-formed UTF-8 become "\xNN"; a backslash
// stays a backslash. Well-formed UTF-8 above ASCII is kept, so translated text stays readable.
std::string EscapeControl(std::string_view text);

// Appends text as a JSON string literal (quotes included): quote, backslash and control
// characters escaped, each byte outside well-formed UTF-8 replaced by U+FFFD, so every line a
// reader gets parses.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace boot
