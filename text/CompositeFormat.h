// The composite formatter of game texts: "{n}" items filled from a list of values, with the
// optional alignment and format of an item ("{0,6}", "{1:N0}"), and "{{" / "}}" for braces.
// Values are given in their script form; their text form is documented in text/README.md.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace text {

// A value a script passes: nil, boolean, integer, number or text. Script values of other kinds
// (tables, functions, userdata) arrive as their kind's name in text.
using FormatArg = std::variant<std::monostate, bool, int64_t, double, std::string>;

// The text form of a value without a format: "" for nil, "True"/"False", integers in decimal,
// numbers as the shortest text that reads back to the same value ("7" for 7.0, "0.1", "1E+21"
// past 15 digits of whole part, "NaN", "Infinity", "-Infinity"), texts as they are.
std::string ToText(const FormatArg& value);

// Fills `format` into `out`. False, with *error saying what and where, for an item whose index
// has no value, an unmatched brace, or an item that is not "{index[,alignment][:format]}"; `out`
// is then unspecified.
bool FormatComposite(std::string_view format, std::span<const FormatArg> args, std::string& out, std::string* error);

}  // namespace text
