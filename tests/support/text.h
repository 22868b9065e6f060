#pragma once
// Counting in the text of logs and program output: app.log, a child's standard error, the
// event recorder's lines.
#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vp_test {

// How often `needle` stands in `text`, overlapping occurrences included.
inline int count_of(std::string_view text, std::string_view needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// How often `line` stands among `lines`.
inline int count_of(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The lines of `text` without their line ends ("\n", or "\r\n" as Windows writes them); a last
// line without a line end counts as a line.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// How many lines of `text` end with `end` (a log message after its " | INFO | ").
inline int count_lines_ending(const std::string& text, std::string_view end) {
    int n = 0;
    for (const std::string& line : lines_of(text)) n += line.ends_with(end) ? 1 : 0;
    return n;
}

// How many lines of `text` hold `part` anywhere.
inline int count_lines_containing(const std::string& text, std::string_view part) {
    int n = 0;
    for (const std::string& line : lines_of(text)) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

}  // namespace vp_test
