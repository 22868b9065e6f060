#pragma once
// Text rules shared by the settings file, the Controls tab, the hotkeys and the engine. All texts
// are UTF-8. Nothing here depends on the C locale.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorselplimm::text {

// Removes at both ends every character with the Unicode White_Space property and U+001C..U+001F.
std::string trim(std::string_view utf8);

// Unicode default full lower-casing, Final_Sigma included (U+0130 becomes "i" + U+0307).
std::string to_lower(std::string_view utf8);

// Number of code points (a character outside the BMP counts once).
std::size_t code_point_count(std::string_view utf8);

bool is_valid_utf8(std::string_view bytes);

// Decodes the code point at byte `i` and moves `i` past it. A malformed sequence reads as U+FFFD
// and moves one byte on, so a loop over any bytes ends.
char32_t next_code_point(std::string_view utf8, std::size_t& i);

// Appends `cp` (a Unicode scalar value) in UTF-8.
void append_utf8(std::string& out, char32_t cp);

// The double that a text stands for when it is number text: white space at both ends ignored;
// a decimal number (sign, digits of any script of category Nd, single underscores between digits,
// "5.", ".5", exponent) read to the nearest double, ties to even, out of range = infinity of its
// sign; or inf/infinity/nan in any case with an optional sign. Nothing for every other text.
std::optional<double> parse_number_text(std::string_view utf8);

// Shortest text that reads back to x: "0.75", "120.0", "1e-05", "1e+16", "-0.0". For non-finite
// values "nan", "inf" and "-inf" (number text reads them back); the settings file writes its own
// tokens for those.
std::string shortest_double_text(double x);

}  // namespace vorselplimm::text
