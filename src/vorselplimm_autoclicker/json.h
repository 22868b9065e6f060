#pragma once
// A small, strict RFC 8259 reader plus the tokens NaN, Infinity and -Infinity, and the string
// writer, for the settings file.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorselplimm::json {

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };

    // Defined where Value is complete: the members hold Values themselves, and some compilers
    // refuse to instantiate their destructors inside this class.
    Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string string;  // UTF-8
    std::vector<Value> array;
    std::vector<std::pair<std::string, Value>> object;  // in document order, duplicates kept

    // The value of the last occurrence of `key`, or nullptr.
    const Value* find(std::string_view key) const;
};

inline constexpr int kMaxDepth = 512;

// The document, or nothing when the text is not exactly one valid document (byte-order mark,
// trailing text, invalid UTF-8, nesting deeper than kMaxDepth, ...). Never throws on bad input.
std::optional<Value> parse(std::string_view text, int max_depth = kMaxDepth);

// Appends `utf8` as a JSON string, quotes included, in ASCII alone: printable ASCII as itself, the
// short escapes where JSON has them, everything else as \u escapes (surrogate pairs beyond U+FFFF).
// Broken UTF-8 is written as U+FFFD.
void append_string(std::string& out, std::string_view utf8);

}  // namespace vorselplimm::json
