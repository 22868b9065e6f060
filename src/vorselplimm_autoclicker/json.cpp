/*
 * Parses JSON text into a tree of Values and writes strings as JSON literals in plain ASCII. parse
 * checks the encoding first, then runs a Parser whose methods share one cursor, _pos: each starts
 * at its own construct and, on success, leaves the cursor just behind it. A failure travels up as
 * false and the whole tree is dropped, so half-filled values and a stray cursor do no harm.
 * Besides standard JSON the parser takes NaN, Infinity and -Infinity. append_string works apart
 * from the parser and keeps no state.
 */
#include "vorselplimm_autoclicker/json.h"

#include <limits>

#include "vorselplimm_autoclicker/text.h"

namespace vorselplimm::json {

Value::Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

// Searches from the back, so the last of several equal keys wins: {"a":1,"a":2} gives 2. The
// pointer leads into this Value's own members and lasts only as long as they stay in place.
const Value* Value::find(std::string_view key) const {
    for (auto it = object.rbegin(); it != object.rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

namespace {

// Recursive descent with an explicit depth count: a document nested deeper than the limit is a
// failure long before the stack is at risk. The caller has checked that the text is valid UTF-8.
class Parser {
public:
    Parser(std::string_view text, int max_depth) : _text(text), _max_depth(max_depth) {}

    std::optional<Value> document() {
        Value v;
        _skip_ws();
        if (!_value(v, 0)) return std::nullopt;
        _skip_ws();
        // Anything after the first value refuses the document, as in "1 2".
        if (_pos != _text.size()) return std::nullopt;
        return v;
    }

private:
    bool _at_end() const { return _pos >= _text.size(); }
    // Reads without a bounds check; callers test _at_end() first.
    char _peek() const { return _text[_pos]; }

    void _skip_ws() {
        while (!_at_end() && (_peek() == ' ' || _peek() == '\t' || _peek() == '\n' || _peek() == '\r')) {
            ++_pos;
        }
    }

    bool _literal(std::string_view word) {
        // substr cuts off at the end of the text, so a shortened "tru" simply compares unequal.
        // What follows the word is not looked at: in "nullx" the "x" is refused by the caller,
        // which expects a comma, a closing bracket or the end.
        if (_text.substr(_pos, word.size()) != word) return false;
        _pos += word.size();
        return true;
    }

    bool _value(Value& out, int depth) {
        if (_at_end()) return false;
        // The first character alone settles the kind, so no branch ever has to back up and try
        // another.
        switch (_peek()) {
            // Only objects and arrays add depth. With a limit of 1, [1] is read, but in [[1]] the
            // inner array arrives with depth 2 and fails.
            case '{': return _object(out, depth + 1);
            case '[': return _array(out, depth + 1);
            case '"': out.kind = Value::Kind::String; return _string(out.string);
            case 't':
                out.kind = Value::Kind::Bool;
                out.boolean = true;
                return _literal("true");
            case 'f':
                out.kind = Value::Kind::Bool;
                out.boolean = false;
                return _literal("false");
            case 'n': out.kind = Value::Kind::Null; return _literal("null");
            case 'N':
                out.kind = Value::Kind::Number;
                out.number = std::numeric_limits<double>::quiet_NaN();
                return _literal("NaN");
            case 'I':
                out.kind = Value::Kind::Number;
                out.number = std::numeric_limits<double>::infinity();
                return _literal("Infinity");
            default: out.kind = Value::Kind::Number; return _number(out.number);
        }
    }

    bool _object(Value& out, int depth) {
        if (depth > _max_depth) return false;
        out.kind = Value::Kind::Object;
        ++_pos;  // '{'
        _skip_ws();
        if (!_at_end() && _peek() == '}') {
            ++_pos;
            return true;
        }
        for (;;) {
            _skip_ws();
            if (_at_end() || _peek() != '"') return false;  // also refuses a trailing comma
            std::string key;
            if (!_string(key)) return false;
            _skip_ws();
            if (_at_end() || _peek() != ':') return false;
            ++_pos;
            _skip_ws();
            Value member;
            if (!_value(member, depth)) return false;
            // Equal keys are all kept, in the order of the text; find() chooses among them.
            out.object.emplace_back(std::move(key), std::move(member));
            _skip_ws();
            if (_at_end()) return false;
            if (_peek() == ',') {
                ++_pos;
                continue;
            }
            if (_peek() == '}') {
                ++_pos;
                return true;
            }
            return false;
        }
    }

    bool _array(Value& out, int depth) {
        if (depth > _max_depth) return false;
        out.kind = Value::Kind::Array;
        ++_pos;  // '['
        _skip_ws();
        if (!_at_end() && _peek() == ']') {
            ++_pos;
            return true;
        }
        for (;;) {
            _skip_ws();
            Value element;
            if (!_value(element, depth)) return false;  // also refuses a trailing comma
            out.array.push_back(std::move(element));
            _skip_ws();
            if (_at_end()) return false;
            if (_peek() == ',') {
                ++_pos;
                continue;
            }
            if (_peek() == ']') {
                ++_pos;
                return true;
            }
            return false;
        }
    }

    bool _hex4(char32_t& out) {
        // The subtraction cannot wrap, because _pos never goes beyond the size.
        if (_text.size() - _pos < 4) return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = _text[_pos++];
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                return false;
            }
            // Each digit moves the earlier ones up four bits: "00e9" grows through 0, 0, 0xe to
            // 0xe9.
            out = (out << 4) | static_cast<char32_t>(d);
        }
        return true;
    }

    // A \u escape that names half of a surrogate pair without its other half cannot be held in
    // UTF-8; it becomes U+FFFD, so the rest of a hand-edited file still loads.
    bool _unicode_escape(std::string& out) {
        char32_t cp = 0;
        if (!_hex4(cp)) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (_text.substr(_pos, 2) == "\\u") {
                const std::size_t save = _pos;
                _pos += 2;
                char32_t low = 0;
                // Broken hex digits in the second escape fail the document; only a well-formed
                // escape that is no low half leads to U+FFFD.
                if (!_hex4(low)) return false;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    text::append_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                    return true;
                }
                _pos = save;  // the next escape stands on its own
            }
            cp = 0xFFFD;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        text::append_utf8(out, cp);
        return true;
    }

    bool _string(std::string& out) {
        ++_pos;  // opening quote
        for (;;) {
            if (_at_end()) return false;
            const char c = _text[_pos++];
            if (c == '"') return true;
            // Control characters, a raw line break among them, must come escaped. The cast matters
            // where char is signed: bytes from 0x80 up would be negative and be refused here.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                // Copies byte by byte; a character of several bytes stays intact, since none of
                // its bytes can equal a quote or a backslash.
                out += c;
                continue;
            }
            if (_at_end()) return false;
            switch (_text[_pos++]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                    if (!_unicode_escape(out)) return false;
                    break;
                default: return false;
            }
        }
    }

    bool _digits() {
        const std::size_t start = _pos;
        while (!_at_end() && _peek() >= '0' && _peek() <= '9') ++_pos;
        return _pos > start;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? or -Infinity; the value is read by the
    // number text rules, which round to nearest and give infinity beyond a double's range.
    bool _number(double& out) {
        const std::size_t start = _pos;
        if (!_at_end() && _peek() == '-') {
            ++_pos;
            if (_literal("Infinity")) {
                out = -std::numeric_limits<double>::infinity();
                return true;
            }
        }
        if (_at_end()) return false;
        // A leading zero stands alone: "012" is read as 0, and the caller then refuses the "1".
        if (_peek() == '0') {
            ++_pos;
        } else if (_peek() >= '1' && _peek() <= '9') {
            // The result can be ignored, as the digit just seen guarantees at least one.
            _digits();
        } else {
            return false;
        }
        if (!_at_end() && _peek() == '.') {
            ++_pos;
            if (!_digits()) return false;
        }
        if (!_at_end() && (_peek() == 'e' || _peek() == 'E')) {
            ++_pos;
            if (!_at_end() && (_peek() == '+' || _peek() == '-')) ++_pos;
            if (!_digits()) return false;
        }
        // The scan above has already fixed where the number ends and that its form is allowed; the
        // slice includes the minus sign.
        const auto parsed = text::parse_number_text(_text.substr(start, _pos - start));
        if (!parsed) return false;
        out = *parsed;
        return true;
    }

    std::string_view _text;
    std::size_t _pos = 0;
    int _max_depth;
};

}  // namespace

std::optional<Value> parse(std::string_view text, int max_depth) {
    if (!text::is_valid_utf8(text)) return std::nullopt;
    // The mark is itself valid UTF-8, so the check above lets it through.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;  // no byte-order mark
    try {
        return Parser(text, max_depth).document();
    } catch (const std::bad_alloc&) {
        // Running out of memory looks the same to the caller as malformed text; other exceptions
        // pass through.
        return std::nullopt;
    }
}

namespace {

const char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

void append_string(std::string& out, std::string_view utf8) {
    out += '"';
    // The header has no step of its own, because next_code_point moves `i` past what it read.
    for (std::size_t i = 0; i < utf8.size();) {
        // Broken bytes are written as U+FFFD, so the file stays valid JSON.
        const char32_t c = text::next_code_point(utf8, i);
        switch (c) {
            // `continue` goes on to the next character of the loop, past the general output below
            // the switch.
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        // Everything outside printable ASCII is escaped, including the remaining control
        // characters and 0x7F.
        if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else if (c <= 0xFFFF) {
            append_u_escape(out, static_cast<unsigned>(c));
        } else {
            const unsigned v = static_cast<unsigned>(c) - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
        }
    }
    out += '"';
}

}  // namespace vorselplimm::json
